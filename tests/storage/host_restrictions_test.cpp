// The tests' way to make root meet a read-only file: only the thread that
// asks loses its write override, and only for writing, in a folder no other
// user may enter.
#include "HostRestrictions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int openFile(const std::string &path, int flags)
{
    const int fd = open(path.c_str(), flags | O_CLOEXEC);
    const int error = fd < 0 ? errno : 0;
    if (fd >= 0) close(fd);
    return error;
}

TEST(HostRestrictions, OnlyTheAskingThreadLosesTheWriteOverride)
{
    if (geteuid() != 0) GTEST_SKIP() << "only root writes a read-only file";
    const char *base = std::getenv("TMPDIR");
    std::string dir = std::string(base && *base ? base : "/tmp") + "/korvalden_restrict_XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    ASSERT_EQ(chmod(dir.c_str(), 0700), 0) << "a folder only its owner enters";
    const std::string file = dir + "/read-only.img";
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0444);
    ASSERT_GE(fd, 0);
    close(fd);

    // A thread that runs already, as the emulation thread would (a new
    // thread takes its maker's capabilities).
    std::promise<void> go;
    std::future<int> other = std::async(std::launch::async, [&, asked = go.get_future()]() mutable {
        asked.wait();
        return openFile(file, O_WRONLY);
    });
    {
        storagetest::Unprivileged user;
        EXPECT_TRUE(user.ok());
        EXPECT_EQ(openFile(file, O_WRONLY), EACCES);
        EXPECT_EQ(openFile(file, O_RDONLY), 0) << "it still reaches and reads the file";
        EXPECT_EQ(geteuid(), 0u) << "the user stays";
        go.set_value();
        EXPECT_EQ(other.get(), 0) << "another thread keeps its override";
    }
    EXPECT_EQ(openFile(file, O_WRONLY), 0) << "given back";

    unlink(file.c_str());
    rmdir(dir.c_str());
}

} // namespace
