// Opening a user's file: what is not a regular file is refused at once with
// its kind, whatever the mode, and never blocks; identities follow the file,
// not the name.
#include "machine/HostFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace zelvor;

namespace {

// Gives each test a fresh folder holding one regular file, one named pipe, one subfolder and one
// bound socket, so a test can ask for each kind by name through at().
class HostFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test name keep tests that run in parallel out of each other's
        // folder; the remove_all below clears what an earlier run may have left under the same
        // name.
        dir = fs::temp_directory_path() / ("korvalden-hostfile-" + std::to_string(getpid()) + "-" + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The text is 15 characters long, and the read tests count on that. The temporary stream
        // closes at the end of the statement, so the bytes are on disk before a test opens the
        // file.
        std::ofstream(dir / "plain.st") << "sixteen bytes..";
        ASSERT_EQ(mkfifo((dir / "pipe.st").c_str(), 0600), 0);
        fs::create_directory(dir / "folder.st");
        listener = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string sock = (dir / "sock.st").string();
        // Strictly less, so that the zero left by addr{} still ends the path; a long temporary
        // folder name stops the test here.
        ASSERT_LT(sock.size(), sizeof addr.sun_path);
        sock.copy(addr.sun_path, sock.size());
        // Binding is what creates the socket's entry in the folder. Closing the descriptor does
        // not remove that entry; remove_all in TearDown does.
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion in SetUp failed, and listener is still -1 if that
        // happened before the socket was made.
        if (listener >= 0) close(listener);
        fs::remove_all(dir);
    }
    std::string at(const char *name) const { return (dir / name).string(); }

    fs::path dir;
    int listener = -1;
};

TEST_F(HostFiles, OnlyARegularFileOpensAndNothingBlocks)
{
    struct Case {
        std::string path;
        const char *kind;     // what kindOf names
        // This field decides between the branches, since kind is empty for the regular file and
        // for the missing one alike.
        const char *expected; // empty: it opens
    };
    const Case cases[] = {
        {at("plain.st"), "", ""},
        {at("pipe.st"), "a named pipe", "not a regular file (a named pipe)"},
        {at("folder.st"), "a folder", "not a regular file (a folder)"},
        {"/dev/zero", "a device", "not a regular file (a device)"},
        {at("sock.st"), "a socket", "not a regular file (a socket)"},
        {at("missing.st"), "", "No such file or directory"},
    };
    for (const Case &c : cases) {
        for (const char *mode : {"rb", "r+b"}) {
            SCOPED_TRACE(c.path + " " + mode);
            // The preset text shows that a refusal really wrote its reason.
            std::string why = "unset";
            std::FILE *f = hostfile::fopenRegular(c.path, mode, &why);
            if (!*c.expected) {
                ASSERT_NE(f, nullptr) << why;
                char text[16] = {};
                EXPECT_EQ(std::fread(text, 1, 15, f), 15u);
                EXPECT_STREQ(text, "sixteen bytes..");
                std::fclose(f);
                continue;
            }
            EXPECT_EQ(f, nullptr);
            if (f) std::fclose(f);
            EXPECT_EQ(why, c.expected);
        }
        // A write-only open of a pipe with no reader fails rather than blocks.
        std::string why;
        // The system's own error for such an open would not name the kind, so the expected text
        // shows that the kind takes precedence over it.
        const int fd = hostfile::openRegular(c.path, O_WRONLY, &why);
        if (*c.expected) {
            EXPECT_EQ(fd, -1) << c.path;
            EXPECT_EQ(why, c.expected) << c.path;
        } else {
            ASSERT_GE(fd, 0) << why;
            EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "the descriptor blocks again as usual";
            EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
            close(fd);
        }
        EXPECT_EQ(hostfile::kindOf(c.path), c.kind) << c.path;
    }
}

TEST_F(HostFiles, AWriteModeCreatesARegularFile)
{
    std::string why;
    std::FILE *f = hostfile::fopenRegular(at("new.st"), "wb", &why);
    ASSERT_NE(f, nullptr) << why;
    std::fclose(f);
    EXPECT_TRUE(fs::is_regular_file(dir / "new.st"));
    // The file exists by now, so an exclusive create would fail anyway; the reason shows that the
    // mode itself was refused.
    EXPECT_EQ(hostfile::fopenRegular(at("new.st"), "xb", &why), nullptr);
    EXPECT_EQ(why, "bad open mode");
}

TEST_F(HostFiles, ReadsTakeWhatThereIsAndAWritableOpenSaysHowItOpened)
{
    const int fd = hostfile::openRegular(at("plain.st"), O_RDONLY);
    ASSERT_GE(fd, 0);
    char text[32] = {};
    // From offset 8 of 15 bytes, 7 are left although 32 were asked for; the zeroed buffer ends the
    // string.
    EXPECT_EQ(hostfile::readAt(fd, text, sizeof text, 8), 7u) << "short at the end of the file";
    EXPECT_STREQ(text, "bytes..");
    EXPECT_EQ(hostfile::readAt(fd, text, 4, 100), 0u);
    close(fd);

    // Starts as true so that the false below must come from the call.
    bool readOnly = true;
    std::FILE *f = hostfile::fopenRegularWritable(at("plain.st"), readOnly);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(readOnly);
    std::fclose(f);
    std::string why;
    EXPECT_EQ(hostfile::fopenRegularWritable(at("pipe.st"), readOnly, &why), nullptr);
    EXPECT_FALSE(readOnly);
    EXPECT_EQ(why, "not a regular file (a named pipe)");
}

TEST_F(HostFiles, AFileIsKnownByItsIdentityNotItsName)
{
    // Both links lead to the same file, while the copy has equal bytes but is a file of its own.
    fs::create_symlink(dir / "plain.st", dir / "link.st");
    fs::create_hard_link(dir / "plain.st", dir / "hard.st");
    fs::copy_file(dir / "plain.st", dir / "copy.st");
    const hostfile::FileId plain = hostfile::fileId(at("plain.st"));
    ASSERT_TRUE(plain.valid);
    EXPECT_EQ(plain, hostfile::fileId(at("link.st")));
    EXPECT_EQ(plain, hostfile::fileId(at("hard.st")));
    EXPECT_EQ(plain, hostfile::fileId((dir / "folder.st" / ".." / "plain.st").string()));
    EXPECT_FALSE(plain == hostfile::fileId(at("copy.st")));
    const hostfile::FileId missing = hostfile::fileId(at("missing.st"));
    EXPECT_FALSE(missing.valid);
    EXPECT_FALSE(missing == missing) << "no file is the same as nothing";

    // Opened through the symbolic link, the descriptor must still give the identity of the link's
    // target.
    const int fd = hostfile::openRegular(at("link.st"), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(hostfile::fileId(fd), plain);
    close(fd);
}

} // namespace
