// The logger through the bridge: line format, ring of 5000, newline rule,
// version counter, module switches and the file copy.
#include "machine/Logger.h"
#include "machine/atarist_bridge.h"
#include "TestRom.h"
#include "../ChildReports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string take(char *text)
{
    std::string s = text ? text : "<null>";
    std::free(text);
    return s;
}

std::string allText() { return take(atarist_log_get_text()); }

class Log : public ::testing::Test {
protected:
    void SetUp() override { atarist_log_clear(); }
    void TearDown() override { atarist_log_stop_file(); }
};

TEST_F(Log, LineFormatAndTrailingNewline)
{
    atarist_log_message("MFP", "plain");
    atarist_log_message("Debug", "one newline\n");
    atarist_log_message("X", "two newlines\n\n");
    std::string text = allText();
    std::regex line(R"(^\d\d:\d\d:\d\d \[MFP\] plain\n\d\d:\d\d:\d\d \[Debug\] one newline\n)"
                    R"(\d\d:\d\d:\d\d \[X\] two newlines\n$)");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
    EXPECT_EQ(atarist_log_line_count(), 3u);
}

TEST_F(Log, RingKeepsTheNewest5000Lines)
{
    for (int i = 1; i <= 5001; i++) atarist_log_message("T", std::to_string(i).c_str());
    EXPECT_EQ(atarist_log_line_count(), 5000u);
    std::string text = allText();
    EXPECT_EQ(text.substr(0, text.find('\n')).substr(9), "[T] 2") << "the first line was overwritten";
    EXPECT_EQ(text.substr(text.rfind('\n') + 1).substr(9), "[T] 5001");

    struct Case {
        std::size_t n;
        std::string first, last;
        std::size_t lines;
    };
    const Case cases[] = {{0, "", "", 0}, {2, "5000", "5001", 2}, {9999, "2", "5001", 5000}};
    for (const Case &c : cases) {
        std::string last = take(atarist_log_get_last_lines(c.n));
        if (c.lines == 0) {
            EXPECT_EQ(last, "");
            continue;
        }
        EXPECT_EQ(std::size_t(std::count(last.begin(), last.end(), '\n')) + 1, c.lines);
        EXPECT_EQ(last.substr(13, last.find('\n') - 13), c.first);
        EXPECT_EQ(last.substr(last.rfind('\n') + 14), c.last);
    }

    std::uint64_t v = atarist_log_version();
    atarist_log_clear();
    EXPECT_EQ(atarist_log_version(), v + 1);
    EXPECT_EQ(atarist_log_line_count(), 0u);
    EXPECT_EQ(allText(), "");
    atarist_log_message("T", "fresh");
    EXPECT_EQ(allText().substr(9), "[T] fresh") << "after a clear the next line is the only one";
}

TEST_F(Log, NullArgumentsStoreNothing)
{
    std::uint64_t v = atarist_log_version();
    atarist_log_message(nullptr, "text");
    atarist_log_message("M", nullptr);
    EXPECT_EQ(atarist_log_version(), v);
    EXPECT_EQ(atarist_log_line_count(), 0u);
    atarist_log_message("M", "x");
    EXPECT_EQ(atarist_log_version(), v + 1);
}

TEST_F(Log, ModuleSwitches)
{
    using Set = void (*)(bool);
    using Get = bool (*)();
    const std::pair<Set, Get> flags[] = {
        {atarist_log_set_flag_all, atarist_log_get_flag_all},
        {atarist_log_set_flag_shifter, atarist_log_get_flag_shifter},
        {atarist_log_set_flag_fdc, atarist_log_get_flag_fdc},
        {atarist_log_set_flag_mfp, atarist_log_get_flag_mfp},
        {atarist_log_set_flag_ym, atarist_log_get_flag_ym},
        {atarist_log_set_flag_acia, atarist_log_get_flag_acia},
        {atarist_log_set_flag_dma, atarist_log_get_flag_dma},
        {atarist_log_set_flag_mmu, atarist_log_get_flag_mmu},
        {atarist_log_set_flag_cpu, atarist_log_get_flag_cpu},
        {atarist_log_set_flag_blitter, atarist_log_get_flag_blitter},
        {atarist_log_set_flag_ikbd, atarist_log_get_flag_ikbd},
        {atarist_log_set_flag_hdd, atarist_log_get_flag_hdd},
        {atarist_log_set_flag_unmapped, atarist_log_get_flag_unmapped},
        {atarist_log_set_flag_debug, atarist_log_get_flag_debug},
    };
    for (auto [set, get] : flags) EXPECT_TRUE(get()) << "on at start";
    // Each switch is its own: turning one off leaves the others on.
    for (std::size_t i = 0; i < std::size(flags); i++) {
        flags[i].first(false);
        for (std::size_t k = 0; k < std::size(flags); k++) EXPECT_EQ(flags[k].second(), k != i) << i << "/" << k;
        flags[i].first(true);
    }
    atarist_log_disable_all();
    for (auto [set, get] : flags) EXPECT_FALSE(get());
    for (auto [set, get] : flags) set(true);
    // The switches do not filter: the logger stores every line.
    atarist_log_disable_all();
    atarist_log_message("MFP", "still stored");
    EXPECT_EQ(atarist_log_line_count(), 1u);
    for (auto [set, get] : flags) set(true);
}

std::string fileText(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(Log, FileCopy)
{
    std::string dir = "/tmp/korvalden_log_" + std::to_string(getpid());
    std::string a = dir + "_a.txt", b = dir + "_b.txt";
    EXPECT_FALSE(atarist_log_start_file(nullptr));
    ASSERT_TRUE(atarist_log_start_file(a.c_str()));
    EXPECT_TRUE(atarist_log_is_file_logging());
    atarist_log_message("FDC", "to a\n");
    ASSERT_TRUE(atarist_log_start_file(b.c_str())) << "a second file closes the first";
    atarist_log_message("FDC", "to b");
    EXPECT_TRUE(std::regex_match(fileText(a), std::regex(R"(\d\d:\d\d:\d\d \[FDC\] to a\n)"))) << fileText(a);
    EXPECT_TRUE(std::regex_match(fileText(b), std::regex(R"(\d\d:\d\d:\d\d \[FDC\] to b\n)"))) << fileText(b);

    // A file that cannot be opened turns file logging off and reports false.
    EXPECT_FALSE(atarist_log_start_file("/nonexistent-dir/log.txt"));
    EXPECT_FALSE(atarist_log_is_file_logging());
    atarist_log_message("FDC", "ring only");
    EXPECT_EQ(fileText(b).find("ring only"), std::string::npos);
    EXPECT_NE(allText().find("ring only"), std::string::npos);

    ASSERT_TRUE(atarist_log_start_file(a.c_str()));
    EXPECT_EQ(fileText(a), "") << "opening truncates";
    atarist_log_stop_file();
    EXPECT_FALSE(atarist_log_is_file_logging());
    atarist_log_message("FDC", "after stop");
    EXPECT_EQ(fileText(a), "");
    std::remove(a.c_str());
    std::remove(b.c_str());
}

// The incremental read: numbers survive clear and wrap-around, and a reader
// that fell behind the ring gets what is still held.
TEST_F(Log, LinesSinceANumber)
{
    auto since = [](std::uint64_t from, std::uint64_t &first, std::uint64_t &next) {
        std::size_t count = 99;
        char *text = atarist_log_get_lines_since(from, &first, &next, &count);
        std::vector<std::string> lines;
        const char *p = text;
        for (std::size_t i = 0; i < count; i++) {
            lines.push_back(std::string(p).substr(9));
            p += std::strlen(p) + 1;
        }
        std::free(text);
        return lines;
    };
    std::uint64_t first = 0, start = 0;
    EXPECT_TRUE(since(0, first, start).empty());
    EXPECT_EQ(first, start) << "a cleared ring holds nothing";

    atarist_log_message("T", "a");
    atarist_log_message("T", "b\nsecond half");
    std::uint64_t next = 0;
    EXPECT_EQ(since(start, first, next), (std::vector<std::string>{"[T] a", "[T] b\nsecond half"}));
    EXPECT_EQ(first, start);
    EXPECT_EQ(next, start + 2);
    EXPECT_EQ(since(start + 1, first, next), (std::vector<std::string>{"[T] b\nsecond half"}));
    EXPECT_TRUE(since(next, first, next).empty());

    atarist_log_clear();
    std::uint64_t afterClear = 0;
    EXPECT_TRUE(since(start, first, afterClear).empty());
    EXPECT_EQ(afterClear, start + 2) << "numbers are not reused after a clear";
    EXPECT_EQ(first, afterClear);

    for (int i = 0; i < 5003; i++) atarist_log_message("T", std::to_string(i).c_str());
    std::vector<std::string> held = since(afterClear, first, next);
    ASSERT_EQ(held.size(), 5000u);
    EXPECT_EQ(held.front(), "[T] 3");
    EXPECT_EQ(held.back(), "[T] 5002");
    EXPECT_EQ(first, afterClear + 3);
    EXPECT_EQ(since(next - 2, first, next), (std::vector<std::string>{"[T] 5001", "[T] 5002"}));
}

// A ROM that rewrites the resolution in a loop with a short pause: the video
// chip logs each write, a few hundred lines a frame, with no interrupt taken.
std::string resolutionLoopRom(const std::string &name)
{
    testrom::Rom rom;
    rom.code(0x30, {0x43F9, 0x00FF, 0x8260, // lea $FF8260,a1
                    0x7201,                 // moveq #1,d1
                    0x7000,                 // moveq #0,d0
                    0x1281,                 // loop: move.b d1,(a1)
                    0x1280,                 // move.b d0,(a1)
                    0x7464,                 // moveq #100,d2
                    0x51CA, 0xFFFE,         // dbf d2,*
                    0x60F4});               // bra.s loop
    return rom.write(name);
}

atarist_handle runningMachine(const std::string &romPath)
{
    atarist_handle h = atarist_create();
    if (!atarist_load_rom(h, romPath.c_str())) {
        atarist_destroy(h);
        return nullptr;
    }
    atarist_hard_reset(h);
    atarist_resume(h);
    return h;
}

// Each line is in the file when the log call returns: no read of the log, no
// frame end and no running machine is needed first.
TEST_F(Log, EachLineIsInTheFileWhenItIsLogged)
{
    std::string path = testrom::tempPath("log_at_once.txt");
    auto inFile = [&](const std::string &text) { return fileText(path).find(text) != std::string::npos; };
    ASSERT_TRUE(atarist_log_start_file(path.c_str()));
    atarist_log_message("FDC", "no machine");
    EXPECT_TRUE(inFile("no machine"));

    std::string romPath = resolutionLoopRom("log_at_once.img");
    atarist_handle h = runningMachine(romPath);
    std::remove(romPath.c_str());
    ASSERT_NE(h, nullptr);
    // Mid-frame: a chip's line is there before the frame's end.
    for (int i = 0; i < 4; i++) atarist_cpu_step(h);
    EXPECT_TRUE(inFile("WRITE $FF8260 (rez) = 1 [")) << fileText(path);
    for (int f = 0; f < 20; f++) atarist_run_frame(h);
    atarist_log_message("FDC", "between frames");
    EXPECT_TRUE(inFile("between frames"));
    atarist_pause(h);
    atarist_log_message("FDC", "while paused");
    EXPECT_TRUE(inFile("while paused")) << "a paused machine's line reaches the file too";
    atarist_destroy(h);
    atarist_log_message("FDC", "no machine again");
    EXPECT_TRUE(inFile("no machine again"));
    atarist_log_stop_file();
    std::string text = fileText(path);
    EXPECT_EQ(text.substr(8, 18), " [FDC] no machine\n") << "the file starts with the first line logged after the opening";
    EXPECT_EQ(text.back(), '\n');
    std::remove(path.c_str());

    // A process that exits leaves every line in the file.
    std::string exitPath = testrom::tempPath("log_exit.txt");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        atarist_log_start_file(exitPath.c_str());
        atarist_log_message("FDC", "at exit");
        std::exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(fileText(exitPath).find("at exit"), std::string::npos);
    std::remove(exitPath.c_str());
}

// A process killed at any moment: a child runs a busy machine, logs a line
// after every frame and reports each line once its log call has returned;
// SIGKILL comes after a random number of frames. Every reported line is in
// the file, whole and in order, with the video chip's lines around them; only
// the line being written at the kill may be cut short.
TEST_F(Log, KilledProcessLeavesEveryLoggedLine)
{
    std::string romPath = resolutionLoopRom("log_kill.img");
    std::mt19937 rng(49);
    // A line cut short would run into the next one's stamp.
    const std::regex shape(R"(^\d\d:\d\d:\d\d \[(Shifter\] (?:(?!\d\d:\d\d:\d\d \[).)+|Debug\] frame (\d+))$)");
    for (int run = 0; run < 6; run++) {
        std::string path = testrom::tempPath("log_kill_" + std::to_string(run) + ".txt");
        childreports::Child child([&](int reports) {
            atarist_handle h = runningMachine(romPath);
            if (!h) _exit(3);
            if (!atarist_log_start_file(path.c_str())) _exit(2);
            for (std::uint32_t f = 0;; f++) {
                atarist_run_frame(h);
                atarist_log_message("Debug", ("frame " + std::to_string(f)).c_str());
                if (write(reports, &f, sizeof f) != sizeof f) _exit(4);
            }
        });
        ASSERT_TRUE(child.started());
        const std::uint32_t killAfter = 1 + rng() % 40;
        std::int64_t reported = -1;
        auto readReports = [&](int timeout) {
            child.takeReports<std::uint32_t>(timeout, [&](std::uint32_t f) { reported = f; });
        };
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (reported < std::int64_t(killAfter) && std::chrono::steady_clock::now() < limit) readReports(5);
        const int status = child.kill();
        ASSERT_NE(status, -1) << "no child to wait for";
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself with " << WEXITSTATUS(status);
        readReports(0);
        ASSERT_GE(reported, std::int64_t(killAfter)) << "the child reported too few frames";

        std::string text = fileText(path);
        std::remove(path.c_str());
        std::istringstream file(text);
        std::string line;
        std::int64_t frames = 0, resolutionLines = 0;
        std::size_t at = 0;
        while (std::getline(file, line)) {
            at += line.size() + 1;
            if (at > text.size()) break; // the line cut short by the kill
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, shape)) << run << ": " << line;
            if (m[2].matched) {
                ASSERT_EQ(std::stoll(m[2]), frames) << run;
                frames++;
            } else if (line.find("] WRITE $FF8260 (rez) = ") == 17) {
                resolutionLines++;
            }
        }
        EXPECT_GT(frames, reported) << run << ": a line reported as logged is missing";
        EXPECT_GT(resolutionLines, 100 * frames) << run;
    }
    std::remove(romPath.c_str());
}

// With file logging off nothing is written: a file that was open gets no line
// after the stop, however busy the log, and no descriptor is kept on it.
TEST_F(Log, FileLoggingOffWritesNothing)
{
    std::string path = testrom::tempPath("log_off.txt");
    ASSERT_TRUE(atarist_log_start_file(path.c_str()));
    atarist_log_message("FDC", "before the stop");
    atarist_log_stop_file();
    const std::string before = fileText(path);
    EXPECT_NE(before.find("before the stop"), std::string::npos);

    std::string romPath = resolutionLoopRom("log_off.img");
    atarist_handle h = runningMachine(romPath);
    std::remove(romPath.c_str());
    ASSERT_NE(h, nullptr);
    const std::uint64_t v = atarist_log_version();
    for (int f = 0; f < 5; f++) atarist_run_frame(h);
    atarist_pause(h);
    atarist_destroy(h);
    atarist_log_message("FDC", "after the stop");
    EXPECT_GT(atarist_log_version() - v, 500u) << "the machine logged";
    EXPECT_EQ(fileText(path), before);
    EXPECT_FALSE(atarist_log_is_file_logging());

    std::error_code ec;
    const std::filesystem::path target = std::filesystem::canonical(path, ec);
    for (const auto &fd : std::filesystem::directory_iterator("/proc/self/fd", ec))
        EXPECT_NE(std::filesystem::read_symlink(fd.path(), ec), target) << "a descriptor is left on the closed file";
    std::remove(path.c_str());
}

std::string fileError()
{
    char text[512];
    atarist_log_file_error(text, sizeof text);
    return text;
}

std::string lastLine()
{
    const std::string text = allText();
    return text.substr(text.rfind('\n') + 1);
}

// Only a regular file takes the copy, and asking never blocks: a named pipe
// without a reader (whose open would wait for one), one with a reader
// (which would hold every line it does not take), a folder and a device
// are refused with the reason, in the log and for the window.
TEST_F(Log, OnlyARegularFileTakesTheCopy)
{
    const std::string dir = testrom::tempPath("log_refused");
    std::filesystem::create_directory(dir);
    const std::string fifo = dir + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // The pipe keeps its reader for the first row only.
    const struct {
        const char *what;
        std::string path;
        const char *reason;
    } refused[] = {
        {"a named pipe with a reader", fifo, "not a regular file (a named pipe)"},
        {"a named pipe without a reader", fifo, "not a regular file (a named pipe)"},
        {"a folder", dir, "not a regular file (a folder)"},
        {"a device", "/dev/null", "not a regular file (a device)"},
        {"a missing folder", dir + "/missing/log.txt", "No such file or directory"},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.what);
        if (&r != refused && reader >= 0) {
            close(reader);
            reader = -1;
        }
        ASSERT_TRUE(atarist_log_start_file((dir + "/good.txt").c_str()));
        EXPECT_TRUE(fileError().empty()) << "a copy that starts has no error";
        EXPECT_FALSE(atarist_log_start_file(r.path.c_str()));
        EXPECT_FALSE(atarist_log_is_file_logging());
        const std::string why = "The log file \"" + r.path + "\" could not be opened: " + r.reason;
        EXPECT_EQ(fileError(), why);
        EXPECT_EQ(lastLine().substr(8), " [Log] " + why);
    }
    std::filesystem::remove_all(dir);
}

// A write the system fails, here at the file size limit (which would end
// the process with SIGXFSZ, were it not caught): the copy stops at once
// with a line naming the file and the reason, and the file holds whole
// lines, none cut or run into the next, and none after the failure.
TEST_F(Log, AFailedWriteEndsTheCopyWithWholeLines)
{
    const std::string path = testrom::tempPath("log_limit.txt");
    ASSERT_TRUE(atarist_log_start_file(path.c_str()));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int logged = 0;
    while (atarist_log_is_file_logging() && logged < 100)
        atarist_log_message("Debug", ("line " + std::to_string(logged++) + " of the copy").c_str());
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_FALSE(atarist_log_is_file_logging()) << "the copy went on past the limit";
    const std::string why = "Logging to the file stopped: \"" + path + "\" could not be written: File too large";
    EXPECT_EQ(fileError(), why);
    EXPECT_EQ(lastLine().substr(8), " [Log] " + why);

    atarist_log_message("Debug", "after the failure");
    const std::string text = fileText(path);
    EXPECT_LE(text.size(), 1000u);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "the cut line is gone";
    std::istringstream file(text);
    std::string line;
    int n = 0;
    while (std::getline(file, line)) {
        const std::regex whole(R"(\d\d:\d\d:\d\d \[Debug\] line )" + std::to_string(n++) + " of the copy");
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
    }
    EXPECT_EQ(n, logged - 1) << "every line but the one that failed";
    std::remove(path.c_str());
}

// Standard output into a pipe whose reader has quit: the write fails, and
// the process goes on.
TEST_F(Log, AWriteIntoAClosedPipeFailsAndTheProcessGoesOn)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    errno = 0;
    EXPECT_EQ(write(ends[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    std::FILE *out = fdopen(ends[1], "w");
    ASSERT_NE(out, nullptr);
    std::fprintf(out, "a status line\n");
    EXPECT_NE(std::fflush(out), 0);
    std::fclose(out);
}

// The steady state of a busy log: every slot of the ring has been used once,
// and lines of the same length keep the text they are given, newline rule
// and all, in the file copy as in the ring.
TEST_F(Log, ReusedSlotsKeepEveryLineWhole)
{
    std::string path = testrom::tempPath("log_reuse.txt");
    ASSERT_TRUE(atarist_log_start_file(path.c_str()));
    for (int i = 0; i < 12000; i++) {
        std::string text = "WRITE $FF8260 line " + std::to_string(i);
        if (i % 3 == 0) text += "\n";
        if (i % 1000 == 7) text = std::string(i % 2000 == 7 ? 300 : 100, 'x') + std::to_string(i);
        atarist_log_message("Shifter", text.c_str());
    }
    std::string text = allText();
    std::istringstream ring(text);
    std::string line;
    int n = 0, i = 7000;
    std::regex shape(R"(^\d\d:\d\d:\d\d \[Shifter\] (WRITE \$FF8260 line |x{300}|x{100})(\d+)$)");
    while (std::getline(ring, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
        EXPECT_EQ(std::stoi(m[2]), i++);
        n++;
    }
    EXPECT_EQ(n, 5000);
    atarist_log_stop_file();
    std::string file = fileText(path);
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 12000);
    EXPECT_EQ(file.substr(file.size() - text.size() - 1), text + "\n") << "the file ends with the ring's lines";
    std::remove(path.c_str());
}

// The in-place line builder: literals, small and large numbers, and text
// past its room dropped rather than written beyond it.
TEST(LogTextBuilder, FormatsLikeTheStreamInserters)
{
    struct Case {
        int v;
        const char *text;
    };
    for (Case c : {Case{0, "0"}, Case{9, "9"}, Case{10, "10"}, Case{99, "99"}, Case{100, "100"}, Case{999, "999"},
                   Case{1000, "1000"}, Case{-1, "-1"}, Case{-2147483647 - 1, "-2147483648"}}) {
        zelvor::LogText text;
        text << "v=" << c.v << std::string_view(" end");
        EXPECT_EQ(text.view(), std::string("v=") + c.text + " end");
    }
    zelvor::LogText text;
    const char *name = "50Hz";
    text << "[" << name << "] " << 12345678901LL << " " << 18446744073709551615ULL;
    text.hex(0xFF8260, 2) << "/";
    text.hex(5, 2) << "/";
    text.hex(0xAB, 2) << "/";
    text.hex(0x1FF, 2) << "/";
    text.hex(0, 0) << "/";
    text.hex(0xC, 4) << "/" << -9223372036854775807LL - 1;
    EXPECT_EQ(text.view(), "[50Hz] 12345678901 18446744073709551615FF8260/05/AB/1FF/0/000C/-9223372036854775808");

    zelvor::LogText full;
    for (int i = 0; i < 30; i++) full << "0123456789";
    full << 7 << "x";
    EXPECT_EQ(full.view().size(), 240u);
    EXPECT_EQ(full.view().substr(230), "0123456789");

    // A number at the end of the room is written whole or not at all.
    struct Edge {
        std::size_t fill;
        int v;
        const char *end;
    };
    for (Edge e : {Edge{237, 123, "123"}, Edge{238, 123, ""}, Edge{238, 12, "12"}, Edge{239, 7, "7"}, Edge{239, 10, ""},
                   Edge{236, 1234, "1234"}, Edge{237, 1234, ""}}) {
        zelvor::LogText edge;
        edge << std::string(e.fill, '.') << e.v;
        EXPECT_EQ(edge.view().substr(e.fill), e.end) << e.fill << " " << e.v;
    }
}

// Lines written straight into their slot read as the same pieces logged
// whole, in the ring and in the file copy: across several wraps of the text
// arena, mixed with lines too long for it, newline rule and all.
TEST_F(Log, LinesWrittenInPlaceMatchLoggedLines)
{
    std::string path = testrom::tempPath("log_in_place.txt");
    ASSERT_TRUE(atarist_log_start_file(path.c_str()));
    const std::string longModule(40, 'M');
    constexpr int kLines = 20000;
    for (int i = 0; i < kLines; i++) {
        std::string pad(std::size_t(i % 200), 'p');
        std::string_view module = i % 97 < 2 ? std::string_view(longModule) : std::string_view("Shifter");
        std::string_view end = i % 3 ? "" : "\n";
        if (i % 2) {
            zelvor::LogLine(module) << "n=" << i << " " << pad << end;
        } else {
            zelvor::LogText text;
            text << "n=" << i << " " << pad << end;
            zelvor::Logger::instance().log(module, text.view());
        }
    }
    std::vector<std::string> ring = zelvor::Logger::instance().lines();
    atarist_log_stop_file();
    std::istringstream file(fileText(path));
    std::regex shape(R"(^\d\d:\d\d:\d\d \[(Shifter|M{40})\] n=(\d+) (p*)$)");
    std::string line;
    int i = 0;
    while (std::getline(file, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << i << ": " << line;
        ASSERT_EQ(std::stoi(m[2]), i);
        EXPECT_EQ(m[1].length(), i % 97 < 2 ? 40 : 7) << i;
        EXPECT_EQ(m[3].length(), i % 200) << i;
        if (i >= kLines - 5000) {
            EXPECT_EQ(ring.at(std::size_t(i - (kLines - 5000))), line) << i;
        }
        i++;
    }
    EXPECT_EQ(i, kLines);
    std::remove(path.c_str());
}

// Writers on several threads and a reader: every line stays whole and none
// is lost, in the ring and in the file copy.
TEST_F(Log, ThreadsLogWholeLines)
{
    constexpr int kThreads = 4, kLines = 20000;
    std::string path = testrom::tempPath("log_threads.txt");
    ASSERT_TRUE(atarist_log_start_file(path.c_str()));
    const std::uint64_t before = zelvor::Logger::instance().version();
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; t++)
        writers.emplace_back([t] {
            for (int i = 0; i < kLines; i++) {
                zelvor::LogText text;
                text << "thread " << t << " line " << i;
                zelvor::Logger::instance().log("Shifter", text.view());
            }
        });
    std::size_t seen = 0;
    for (int r = 0; r < 50; r++) seen = std::max(seen, zelvor::Logger::instance().lines().size());
    for (std::thread &w : writers) w.join();
    EXPECT_LE(seen, 5000u);
    std::vector<std::string> lines = zelvor::Logger::instance().lines();
    ASSERT_EQ(lines.size(), 5000u);
    std::regex shape(R"(^\d\d:\d\d:\d\d \[Shifter\] thread [0-3] line (\d+)$)");
    std::vector<int> last(kThreads, -1);
    for (const std::string &line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
        int t = line[line.find("thread ") + 7] - '0', i = std::stoi(m[1]);
        EXPECT_GT(i, last[t]) << "each thread's lines in order";
        last[t] = i;
    }
    EXPECT_EQ(zelvor::Logger::instance().version() - before, std::uint64_t(kThreads * kLines));

    std::istringstream file(fileText(path));
    atarist_log_stop_file();
    std::remove(path.c_str());
    std::vector<int> next(kThreads, 0);
    std::string line;
    while (std::getline(file, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
        int t = line[line.find("thread ") + 7] - '0';
        ASSERT_EQ(std::stoi(m[1]), next[t]) << "each thread's lines in order, none missing";
        next[t]++;
    }
    EXPECT_EQ(next, std::vector<int>(kThreads, kLines));
}

} // namespace
