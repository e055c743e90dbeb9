// EmuTOS runs a program from the AUTO folder of its boot drive: the program
// (fixtures/auto_result.s) writes \RESULT.TXT, which the test reads back from
// the drive's image with mtools after the run. fixtures/cookies.s reports the
// machine EmuTOS found in the same way. Real ST programs of the shared
// software collection run from the same folder and are judged by their frames.
#include "machine/atarist_bridge.h"
#include "AutoFloppy.h"
#include "MachineView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using autofloppy::sh;

// The program file of fixtures/<fixture>.s: a GEMDOS header, the
// position-independent text, no relocations.
bool writeProgram(const std::string &path, const std::string &fixture = "auto_result")
{
    return autofloppy::writeProgram(KORVALDEN_FIXTURE_DIR "/" + fixture + ".bin", path);
}

class AutoFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = autofloppy::testFolder(KORVALDEN_TEST_OUTPUT_DIR, "auto-");
        ASSERT_FALSE(dir.empty());
        ASSERT_TRUE(writeProgram(dir + "/RESULT.PRG"));
        h = atarist_create();
        ASSERT_NE(h, nullptr);
        ASSERT_TRUE(atarist_load_rom(h, KORVALDEN_TEST_ROM));
    }
    void TearDown() override
    {
        atarist_set_monitor_type(h, 0); // the monitor type is process-wide
        atarist_destroy(h);
    }
    // A double-density boot floppy with the program as \AUTO\<program>.
    std::string bootFloppy(const std::string &program)
    {
        const std::string image = dir + "/boot.st";
        EXPECT_TRUE(autofloppy::makeFloppy(image, dir + "/" + program, program));
        return image;
    }
    void boot(int frames)
    {
        atarist_clear_stop_request();
        atarist_hard_reset(h);
        atarist_resume(h);
        for (int i = 0; i < frames && !atarist_stop_requested(); i++) atarist_run_frame(h);
        EXPECT_FALSE(atarist_stop_requested()) << "double fault at " << std::hex << atarist_stop_reason();
        // EmuTOS marks $380 (proc_lives) when an exception reaches its crash handler.
        EXPECT_NE(atarist_peek_long(h, 0x380), machineview::kCrashMagic) << "an exception the OS did not expect";
    }
    std::string dir;
    atarist_handle h = nullptr;
};

TEST_F(AutoFolder, ProgramOnABootFloppyRunsAndWritesItsFile)
{
    const std::string image = bootFloppy("RESULT.PRG");
    ASSERT_TRUE(atarist_insert_disk_a(h, image.c_str()));
    boot(1000);
    atarist_eject_disk_a(h); // writes the changed image back
    EXPECT_EQ(autofloppy::output("mtype -i '" + image + "' ::/RESULT.TXT"), "KORVALDEN AUTO OK\r\n");
}

// A 17 MB disk with a DOS partition table and one 16 MB FAT16 partition,
// which EmuTOS's own ACSI driver mounts as C: and boots from.
TEST_F(AutoFolder, ProgramOnAHardDiskPartitionRunsAndWritesItsFile)
{
    const std::string image = dir + "/disk.img";
    {
        std::vector<unsigned char> mbr(512, 0);
        const unsigned start = 2048, sectors = 32768;
        const unsigned char entry[8] = {0, 0xFE, 0xFF, 0xFF, 0x06, 0xFE, 0xFF, 0xFF};
        std::copy(entry, entry + 8, mbr.begin() + 0x1BE);
        for (int i = 0; i < 4; i++) {
            mbr[std::size_t(0x1C6 + i)] = static_cast<unsigned char>(start >> (8 * i));
            mbr[std::size_t(0x1CA + i)] = static_cast<unsigned char>(sectors >> (8 * i));
        }
        mbr[510] = 0x55, mbr[511] = 0xAA;
        std::ofstream out(image, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(mbr.data()), 512);
        out.seekp(17 * 1024 * 1024 - 1);
        out.put(0);
    }
    const std::string part = "'" + image + "@@1M'";
    ASSERT_TRUE(sh("mformat -i " + part + " -T 32768 -h 16 -s 32 -H 2048 ::"));
    ASSERT_TRUE(sh("mmd -i " + part + " ::/AUTO"));
    ASSERT_TRUE(sh("mcopy -i " + part + " '" + dir + "/RESULT.PRG' ::/AUTO/RESULT.PRG"));
    atarist_set_acsi_enabled(h, true);
    ASSERT_TRUE(atarist_acsi_mount(h, image.c_str()));
    boot(1000);
    atarist_acsi_unmount(h);
    EXPECT_EQ(autofloppy::output("mtype -i " + part + " ::/RESULT.TXT"), "KORVALDEN AUTO OK\r\n");
}

// A host folder as C: through the built-in driver cartridge.
TEST_F(AutoFolder, ProgramInAHostFolderRunsAndWritesItsFile)
{
    const std::string root = dir + "/host";
    ASSERT_TRUE(sh("mkdir -p '" + root + "/AUTO' && cp '" + dir + "/RESULT.PRG' '" + root + "/AUTO/RESULT.PRG'"));
    atarist_install_hdd_driver(h);
    ASSERT_TRUE(atarist_has_cartridge(h));
    atarist_set_shared_folder(h, root.c_str());
    atarist_set_shared_folder_enabled(h, true);
    atarist_set_hdd_first_drive(h, 2); // the folder is C:, the drive TOS boots from without a floppy
    boot(1000);
    std::ifstream in(root + "/RESULT.TXT", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "KORVALDEN AUTO OK\r\n");
}

// EmuTOS must find a plain ST whatever the bus-error setting, RAM size and
// monitor: no Mega STE or STE hardware, so programs that ask the cookie jar
// take the ST's code paths.
struct Machine {
    const char *name;
    bool extendedBusErrors;
    std::size_t ram;
    int monitor;
};

void PrintTo(const Machine &m, std::ostream *os) { *os << m.name; }

class CookieJar : public AutoFolder, public ::testing::WithParamInterface<Machine> {};

TEST_P(CookieJar, ReportsAPlainSt)
{
    const Machine &m = GetParam();
    ASSERT_TRUE(writeProgram(dir + "/COOKIES.PRG", "cookies"));
    atarist_set_extended_bus_errors(h, m.extendedBusErrors);
    atarist_set_ram_size(h, m.ram);
    atarist_set_monitor_type(h, m.monitor);
    const std::string image = bootFloppy("COOKIES.PRG");
    ASSERT_TRUE(atarist_insert_disk_a(h, image.c_str()));
    boot(1000);
    EXPECT_EQ(atarist_peek_long(h, 0x42E), m.ram) << "phystop";
    atarist_eject_disk_a(h);
    // _SND 1: the sound chip alone, no DMA sound.
    EXPECT_EQ(autofloppy::output("mtype -i '" + image + "' ::/COOKIES.TXT"),
              "_MCH=00000000\r\n_CPU=00000000\r\n_VDO=00000000\r\n_SND=00000001\r\n");
}

INSTANTIATE_TEST_SUITE_P(Machines, CookieJar,
                         ::testing::Values(Machine{"Lenient1MbColour", false, 0x100000, 0},
                                           Machine{"Lenient4MbMono", false, 0x400000, 1},
                                           Machine{"Lenient1MbMono", false, 0x100000, 1},
                                           Machine{"Lenient4MbColour", false, 0x400000, 0},
                                           Machine{"Extended1MbColour", true, 0x100000, 0},
                                           Machine{"Extended4MbMono", true, 0x400000, 1},
                                           Machine{"Extended1MbMono", true, 0x100000, 1},
                                           Machine{"Extended4MbColour", true, 0x400000, 0}),
                         [](const ::testing::TestParamInfo<Machine> &info) { return std::string(info.param.name); });

// Real ST programs written for a 520/1040 STF by others (the NoExtra sources
// of the shared software folder) run from the AUTO folder of a boot floppy,
// on both bus-error settings. They save and restore the machine with plain
// 68000 code that checks nothing (the STE's video base low byte included)
// and set colours with byte writes. Each runs through its stages: a stage
// may press a key, waits until the frame shows what the authors' screenshot
// shows, runs on and judges the frame again. No stage meets the OS's crash
// page or a double fault, and while the program runs the CPU is in it (its
// code or its interrupt handlers) at the end of nearly every frame.
using machineview::Frame;

// A palette value as the video chip shows it, 0xRRGGBB.
std::uint32_t stColour(int rgb)
{
    static const std::uint32_t kLevel[8] = {0, 36, 72, 109, 145, 182, 218, 255};
    return kLevel[rgb >> 8 & 7] << 16 | kLevel[rgb >> 4 & 7] << 8 | kLevel[rgb & 7];
}

// The share of the pixels of rows [y0, y1) that show colour c.
double share(const Frame &f, int y0, int y1, std::uint32_t c)
{
    long n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = 0; x < f.width; x++) n += f.at(x, y) == c;
    return double(n) / (double(f.width) * (y1 - y0));
}

std::string percent(double share) { return std::to_string(int(share * 100)) + "%"; }

// Where the colours of a palette show: how many of them cover at least
// `least` pixels, all their pixels together, and the first and last row
// that shows any of them.
struct Coverage {
    int colours = 0;
    long pixels = 0;
    int top = -1, bottom = -1;
};

Coverage coverage(const Frame &f, const std::vector<int> &palette, long least)
{
    Coverage c;
    for (int rgb : palette) {
        const std::uint32_t colour = stColour(rgb);
        long n = 0;
        for (int y = 0; y < f.height; y++) {
            const long before = n;
            for (int x = 0; x < f.width; x++) n += f.at(x, y) == colour;
            if (n == before) continue;
            if (c.top < 0 || y < c.top) c.top = y;
            c.bottom = std::max(c.bottom, y);
        }
        c.colours += n >= least;
        c.pixels += n;
    }
    return c;
}

std::string fiftyHertz(const Frame &f)
{
    return f.height == 552 ? "" : "a frame of " + std::to_string(f.height) + " rows, not of the 50 Hz screen";
}

// EXTRA_V5-author.png: the blue text page, black borders above and below it
// (each frame ends with move.b #0,$FF8240). A normal screen's picture runs
// from row 58 to row 457; the page reaches a little past both ends.
std::string textPageBetweenBlackBorders(const Frame &f)
{
    if (std::string why = fiftyHertz(f); !why.empty()) return why;
    const double top = share(f, 0, 60, 0), bottom = share(f, 462, 552, 0);
    if (top < 0.98) return "the border above the page is " + percent(top) + " black";
    if (bottom < 0.98) return "the border below the page is " + percent(bottom) + " black";
    std::vector<std::pair<std::uint32_t, long>> counts;
    for (int y = 70; y < 430; y++)
        for (int x = 0; x < f.width; x++) {
            auto it = std::find_if(counts.begin(), counts.end(), [&](auto &e) { return e.first == f.at(x, y); });
            if (it == counts.end()) counts.push_back({f.at(x, y), 1});
            else it->second++;
        }
    const std::uint32_t page = std::max_element(counts.begin(), counts.end(), [](auto &a, auto &b) {
                                   return a.second < b.second;
                               })->first;
    const int r = int(page >> 16), g = int(page >> 8 & 0xFF), b = int(page & 0xFF);
    if (b < r + 40 || b < g + 40) return "the page is not blue";
    if (double s = share(f, 70, 430, page); s < 0.5) return "the blue page covers " + percent(s) + " of its rows";
    return "";
}

// SO_FAST-author.png: the Gouraud-shaded cube in the shades of its palette
// (SO_FAST.S, gouraud_palette); as it turns, 8 to 12 of the 12 show.
std::string shadedCube(const Frame &f)
{
    const Coverage c = coverage(f, {0x217, 0x327, 0x437, 0x547, 0x657, 0x767, 0x777, 0x677, 0x577, 0x477, 0x377, 0x277}, 50);
    if (c.colours < 6) return std::to_string(c.colours) + " of the cube's 12 shades show";
    if (c.pixels * 25 < long(f.width) * f.height) return "the cube covers " + std::to_string(c.pixels) + " pixels";
    return "";
}

// After SPACE: the big scroller, letters of 32 lines in the colours of its
// font (SO_FAST.S, font_pal, as an ST shows them).
std::string bigScroller(const Frame &f)
{
    const Coverage c = coverage(f, {0x302, 0x312, 0x412, 0x422, 0x532, 0x642, 0x652, 0x762, 0x772}, 200);
    if (c.colours < 7) return std::to_string(c.colours) + " of the font's 9 colours show";
    if (c.bottom - c.top < 56) return "letters of " + std::to_string(c.bottom - c.top + 1) + " rows";
    return "";
}

// UNIVITED-author.png: the picture goes on below row 457, where a normal
// screen's border begins, down through the chrome scroller in the opened
// lower border; a closed border would show one colour per row there.
std::string pictureInTheLowerBorder(const Frame &f)
{
    if (std::string why = fiftyHertz(f); !why.empty()) return why;
    int rows = 0;
    for (int y = 460; y < f.height; y++) {
        std::set<std::uint32_t> colours;
        for (int x = 0; x < f.width; x++) colours.insert(f.at(x, y));
        rows += colours.size() >= 6;
    }
    return rows >= 40 ? "" : "the lower border holds picture on " + std::to_string(rows) + " rows";
}

struct Stage {
    const char *name; // of the judged frame's file
    int key;          // scan code pressed first, 0 for none
    int waitFrames;   // at most this long until the frame shows what it should
    int holdFrames;   // then this long, and it must still show
    // "" when the frame shows it; none: the program has ended and the OS's
    // desktop is back, in the video mode it had before the program.
    std::function<std::string(const Frame &)> look;
};

struct StProgram {
    const char *name;
    const char *file; // in the shared software folder
    std::size_t ram;
    std::vector<Stage> stages;
};

void PrintTo(const StProgram &p, std::ostream *os) { *os << p.name; }

// Fifty frames a second: 3000 are a minute of the program.
const StProgram kStPrograms[] = {
    {"EXTRA_V5", "noextra/EXTRA_V5.PRG", 0x100000, {{"menu", 0, 500, 3000, textPageBetweenBlackBorders}}},
    {"UNIVITED", "noextra/UNIVITED.TOS", 0x100000, {{"intro", 0, 500, 3000, pictureInTheLowerBorder}}},
    {"SO_FAST", "noextra/SO_FAST.TOS", 0x80000, // as it asks
     {{"cube", 0, 1500, 250, shadedCube}, {"big-scroller", 0x39, 250, 50, bigScroller}, {"desktop", 0, 3000, 50, {}}}},
};

// The memory of the program that runs now, from its basepage: its text up
// to the end of its BSS. Empty while the OS runs (its own processes have no
// text, or their text in ROM).
struct Span {
    std::uint32_t from = 0, to = 0;
    bool contains(std::uint32_t a) const { return a >= from && a < to; }
    bool empty() const { return to <= from; }
};

Span runningProgram(atarist_handle h)
{
    auto peek = [h](std::uint32_t a) { return atarist_peek_long(h, a & 0xFFFFFF) & 0xFFFFFF; };
    const std::uint32_t basepage = peek(peek(peek(0x4F2) + 0x28)); // *_sysbase->p_run
    const std::uint32_t text = peek(basepage + 8), bss = peek(basepage + 0x18);
    if (text != basepage + 0x100 || text >= peek(0x42E)) return {}; // phystop
    return {text, bss + peek(basepage + 0x1C)};
}

class StPrograms : public AutoFolder, public ::testing::WithParamInterface<std::tuple<StProgram, bool>> {};

TEST_P(StPrograms, RunAndShowWhatTheirAuthorsShow)
{
    const StProgram &program = std::get<0>(GetParam());
    const bool extended = std::get<1>(GetParam());
    const std::string source = std::string(KORVALDEN_SHARED_DIR) + "/software/" + program.file;
    const std::string prg = std::string(program.name) + ".PRG"; // a .TOS goes in as .PRG
    ASSERT_TRUE(sh("cp '" + source + "' '" + dir + "/" + prg + "'")) << "missing: " << source;
    atarist_set_ram_size(h, program.ram);
    atarist_set_extended_bus_errors(h, extended);
    ASSERT_TRUE(atarist_insert_disk_a(h, bootFloppy(prg).c_str()));
    atarist_clear_stop_request();
    atarist_hard_reset(h);
    atarist_resume(h);

    // Up to the program's start, keeping the video mode the OS had set.
    atarist_chip_snapshot before{};
    bool started = false;
    for (int f = 0; f < 1000 && !started && !atarist_stop_requested(); f++) {
        ASSERT_TRUE(atarist_get_chip_snapshot(h, &before));
        atarist_run_frame(h);
        started = !runningProgram(h).empty();
    }
    ASSERT_TRUE(started) << "the program did not start; PC=" << std::hex << atarist_cpu_get_pc(h);

    int samples = 0, inside = 0;
    auto frames = [&](int n) {
        for (int i = 0; i < n && !atarist_stop_requested(); i++) {
            atarist_run_frame(h);
            const Span now = runningProgram(h);
            if (now.empty()) continue;
            samples++;
            inside += now.contains(atarist_cpu_get_pc(h) & 0xFFFFFF);
        }
    };
    auto desktopBack = [&](const Frame &f) -> std::string {
        if (!runningProgram(h).empty()) return "the program still runs";
        const machineview::Screen screen = machineview::readScreen(h);
        if (auto v = desktopjudge::judgeDesktop(screen); !v.ok) return "no desktop: " + v.why;
        atarist_chip_snapshot now{};
        atarist_get_chip_snapshot(h, &now);
        if (now.shifter_resolution != before.shifter_resolution || now.shifter_sync_mode != before.shifter_sync_mode)
            return "the video mode was not restored";
        return machineview::frameShowsScreen(f, screen);
    };
    for (const Stage &stage : program.stages) {
        SCOPED_TRACE(stage.name);
        auto verdict = [&](const Frame &f) { return stage.look ? stage.look(f) : desktopBack(f); };
        if (stage.key) {
            atarist_key_down(h, stage.key);
            frames(5);
            atarist_key_up(h, stage.key);
        }
        for (int i = 0; i < stage.waitFrames; i += 10) {
            frames(10);
            if (verdict(machineview::readFrame(h)).empty() || atarist_stop_requested()) break;
        }
        frames(stage.holdFrames);
        const Frame shown = machineview::readFrame(h);
        const std::string png = dir + "/" + program.name + "-" + stage.name + ".png";
        machineview::saveFrame(shown, png);
        ASSERT_FALSE(atarist_stop_requested()) << "double fault at " << std::hex << atarist_stop_reason();
        ASSERT_NE(atarist_peek_long(h, 0x380), machineview::kCrashMagic) << "the OS's crash page; see " << png;
        EXPECT_EQ(verdict(shown), "") << "see " << png;
    }
    EXPECT_GE(inside * 20, samples * 19) << "the CPU was outside the program at the end of " << samples - inside
                                         << " of " << samples << " frames";
}

INSTANTIATE_TEST_SUITE_P(NoExtra, StPrograms, ::testing::Combine(::testing::ValuesIn(kStPrograms), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<StProgram, bool>> &info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_ExtendedBusErrors" : "_Lenient");
                         });

} // namespace
