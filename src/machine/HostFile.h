// Opening a user's file on the host. A path may name a named pipe, a folder
// or a device as easily as an image: open(2) on a pipe with no writer blocks
// the calling thread for good, so every user's file is opened without
// blocking and kept only when it turns out to be a regular file.
//
// Every program that links this file also has a write that the system
// cannot complete come back as a failed write, never as the end of the
// process: a pipe whose reader quit (standard output into a closed pipe)
// gives EPIPE instead of SIGPIPE, a file past the size limit EFBIG instead
// of SIGXFSZ. The callers tell the user; a killed emulator would lose the
// disk changes it has not yet written back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zelvor::hostfile {

// What the path names when it is not a regular file ("a named pipe", "a
// folder", "a device", "a socket"); empty for a regular file or no file.
std::string kindOf(const std::string &path);

// open(2) of path with flags (O_NONBLOCK and O_CLOEXEC added), kept only
// when it is a regular file; the descriptor blocks again as usual. -1 when
// it cannot be opened or is something else, with why set to the reason
// ("not a regular file (a named pipe)", or the system's error text).
int openRegular(const std::string &path, int flags, std::string *why = nullptr, int mode = 0666);
// The same as a stdio stream: mode is "rb", "r+b", "wb" and the like.
std::FILE *fopenRegular(const std::string &path, const char *mode, std::string *why = nullptr);
// For reading and writing ("r+b") where the file allows it, else for
// reading only ("rb"), which readOnly then says.
std::FILE *fopenRegularWritable(const std::string &path, bool &readOnly, std::string *why = nullptr);

// Up to length bytes from offset on, through interrupted and short reads:
// the count read, less only at the end of the file or on an error.
std::size_t readAt(int fd, void *buffer, std::size_t length, std::uint64_t offset);

// A file by its device and inode: two paths that reach the same file
// through links, "." or ".." have the same identity.
struct FileId {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    bool valid = false;
    bool operator==(const FileId &o) const { return valid && o.valid && dev == o.dev && ino == o.ino; }
};
FileId fileId(const std::string &path);
FileId fileId(int fd);

// The folders for files of the user's that belong nowhere else, in the
// order to try them: $XDG_DATA_HOME/Korvalden when the variable holds an
// absolute path, then ~/.local/share/Korvalden. A value that names no
// usable folder (a file, a folder the user cannot write) is passed over as
// the XDG rule passes over a relative one: the caller tries the next.
std::vector<std::string> userDataFolders();
// Makes the folder with its missing parents, each private to the user
// (0700); false with why set when it cannot be made or is no folder.
bool makeDataFolder(const std::string &folder, std::string *why = nullptr);

} // namespace zelvor::hostfile
