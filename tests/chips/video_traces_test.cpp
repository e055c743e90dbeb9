// The developer traces of the video chip on a frame with border and palette
// tricks: their formats on standard error, their arming and their budgets.
// Trace switches are read once per process, so they are set before anything
// runs; standard error goes to a file while the machine runs.
#include "video_support.h"

#include <cstdlib>

using videotest::Machine;
using videotest::TimedWrite;

namespace {

// The initializer of this constant runs during static initialization, ahead of both tests. Its
// values are tied to expectations further down: REPLAY_N, PALALT_N and PALLINE_N give the 2, 25
// and 20 lines counted there, while PALLINE 120 and IDX_LINE 100 pick lines that run() writes on.
// Changing one means changing its expectation too.
const bool kSwitchesSet = [] {
    const char *const on[][2] = {
        {"KORVALDEN_STATE", "1"},        {"KORVALDEN_SYNC_TRACE", "1"},  {"KORVALDEN_REPLAY_ARM", "1"},
        {"KORVALDEN_GLUE_TRACE", "1"},   {"KORVALDEN_REPLAY_TRACE", "1"}, {"KORVALDEN_REPLAY_N", "2"},
        {"KORVALDEN_REPLAY_LINES", "1"}, {"KORVALDEN_S512_DIAG", "1"},   {"KORVALDEN_PALCOUNT", "3"},
        {"KORVALDEN_VC_TRACE", "1"},     {"KORVALDEN_PALALT", "1"},      {"KORVALDEN_PALALT_N", "25"},
        {"KORVALDEN_PALLINE", "120"},    {"KORVALDEN_PALLINE_N", "20"},   {"KORVALDEN_IDX_LINE", "100"},
        {"KORVALDEN_PAL_LINES", "1"},    {"KORVALDEN_PAL_N", "1"},       {"KORVALDEN_REPLAY_COST", "1"},
        {"KORVALDEN_GLUE_SNAP", "1"},    {"KORVALDEN_SNAP_TRACE", "1"},
    };
    // The last argument makes setenv overwrite, so a value inherited from the shell cannot change
    // the counts.
    for (const auto &kv : on) setenv(kv[0], kv[1], 1);
    return true;
}();

constexpr std::uint32_t kBase = 0x60000;
// Past 200, so the replay cost reported every 200 frames appears, and short of 400, so it appears
// exactly once.
constexpr int kFrames = 205;

// What the tests need from the machine, copied out because the machine is gone once run() returns.
struct Run {
    std::vector<std::string> lines;
    std::vector<std::uint8_t> line100; // the bytes line 100 shows
    std::vector<zelvor::PaletteEvent> palette;
    std::uint64_t palHash = 0;
};

// Two right borders (lines 80 and 100) and two pairs of palette byte writes
// 8 cycles apart (lines 120 and 121), every frame; each byte sets the whole
// entry, as the Shifter latches it from both halves of the data bus.
const Run &run()
{
    // A static local: the machine runs on the first call and both tests share the result, which
    // the exact line counts below refer to.
    static Run r = [] {
        Run out;
        // The machine is built inside the captured block, since the [STATE] lines come at
        // construction and would otherwise miss the file.
        out.lines = videotest::stderrLines("traces", [&] {
            Machine mc(0);
            mc.start(videotest::fixture("video_writes"));
            videotest::scheduleWrites(mc.ram(), {{80 * 512 + 376, 0x820A, 0, 0x820A, 2},
                                                 {100 * 512 + 376, 0x820A, 0, 0x820A, 2},
                                                 {120 * 512 + 200, 0x8246, 0x07, 0x8247, 0x70},
                                                 {121 * 512 + 200, 0x8246, 0x00, 0x8247, 0x07}});
            zelvor::VideoChip &v = mc.video();
            mc.frames(kFrames - 1);
            mc.runUntil([&] { return v.frameScanline == 311; });
            out.palette = v.paletteLog();
            std::uint64_t h = 0x14650fb0739d0383ull;
            // Folds the events, in order, into the hash that [PALALT] prints. The value starts at
            // bit 0, the index at bit 16 and the time at bit 24, so the same colour at another
            // cycle changes the result. Seed, layout and multiplier have to agree with the chip's
            // own hash, or the h= pattern stops matching.
            for (const zelvor::PaletteEvent &e : out.palette) {
                h ^= std::uint64_t(e.index) << 16 | std::uint64_t(e.time) << 24 | e.value;
                h *= 0x100000001b3ull;
            }
            out.palHash = h;
            std::uint32_t at = kBase + 160 * 17 + 204 + 160 * 19;
            out.line100.assign(mc.ram() + at, mc.ram() + at + 204);
            mc.frames(1);
        });
        return out;
    }();
    return r;
}

std::vector<std::string> matching(const std::string &pattern) { return videotest::matching(run().lines, pattern); }

TEST(VideoTraces, EachTraceHasItsFormatAndBudget)
{
    ASSERT_TRUE(kSwitchesSet);
    ASSERT_FALSE(run().lines.empty());
    struct Expect {
        const char *what;
        const char *pattern; // a line of the trace, anchored at its start
        int count;           // exact count, or -1 for at least one
    };
    // The trace shows eight hex digits, so the 64-bit hash is cut to its low 32 bits here.
    const std::string hash = [] {
        char b[16];
        std::snprintf(b, sizeof b, "%08x", unsigned(run().palHash & 0xFFFFFFFFu));
        return std::string(b);
    }();
    // Four writes, and a palette equal to those of the previous two frames. The table keeps only
    // the c_str() pointer, so this string has to outlive the loop over it.
    const std::string palAltSteady = "^\\[PALALT\\] f=\\d+ n=4 h=" + hash + "  =N-1  =N-2$";
    // Many numbers in the patterns follow from the writes in run(). An open line shows cycles 56
    // to 462, hence nPix=406. The palette writes are seen at cycles 198 and 206, which gives
    // ecartMin=8; both are 2 modulo 4, so all four writes count under 2=4.
    const Expect expects[] = {
        {"configuration", "^\\[CFG\\] spec512=1 busAlign=1 glueRender=1 timerBPos=1 psgWait=[01] palDelay=25 vcDelay=4$",
         1},
        {"state at construction",
         "^\\[STATE\\] res=0 detectRes=0 sync=1 frame60=0 lineStart=56 lineFirst=8 dispStart=63 dispEnd=262 "
         "botStart=263 out=832x552 base=000000 spec512=1 palDelay=25 vcDelay=4 busAlign=1 glueRender=1 ovT=0 ovB=0 "
         "ovL=0 ovR=0 glueStart=63 glueEnd=263 vover=0 trick=0 lastRes=0 lastFreq=1 palCount=0 mon=0 vdi=0$",
         1},
        {"state palette",
         "^\\[STATE\\] palette: 777 700 070 770 007 707 077 555 333 733 373 773 337 737 377 000$", 1},
        // Armed by the first write in a frame with a trick line before it: line 100, never line 80 first.
        {"first sync write", "^\\[SYNC\\] freq val=0 line=100 cyc=376 pc=1[0-9A-F]{4}$", -1},
        {"Glue lines at VBL",
         "^\\[GLUE\\] f=\\d+ tricks=2 : L80:m10\\[56\\.\\.462 b204\\] L100:m10\\[56\\.\\.462 b204\\]$", -1},
        {"replay against live, with its budget",
         "^\\[REPLAY\\] f=\\d+ base=060000 ecritures=4 tricks live=2 rejeu=\\d+ start=63 end=263 vover=0 blank=0 "
         "DIFFS=0$",
         2},
        {"replayed frame", "^\\[render f\\d+\\] base=060000 start=63 end=263 vover=0$", 2},
        {"replayed right-border line", "^  sl100 ds=56 de=462 bm=010 nPix=406 addr=06174c$", 2},
        {"Spectrum statistics",
         "^\\[S512\\] res=0 lignes=2 maxN=2 saturees=0 overscan L=0 R=1 T=0 B=0 \\(resSwitch=0 lignes\\) "
         "cyc\\[198\\.\\.206\\] refLigne163=\\[n=0 0\\.\\.0\\] ecartMin=8 horsFenetre G=0 D=0 mod4: 0=0 1=0 2=4 3=0$",
         -1},
        {"palette count",
         "^\\[PALCOUNT\\] f=\\d+ ecritures \\$FF824x = 4 \\| capturees = 4 spec512Enabled=1 spec512Active=1$", -1},
        {"counter reads, 3000 lines", "^\\[VC\\] fc=\\d+ line=\\d+ X=\\d+ addr=[0-9A-F]+ reg=FF8209 sync=50 "
                                      "dsLine=63 dsCyc=56$",
         3000},
        {"palette comparison, 25 lines", "^\\[PALALT\\] f=\\d+ n=\\d+ h=[0-9a-f]{8}  (=|<>)N-1  (=|<>)N-2$", 25},
        {"palette comparison of identical frames", palAltSteady.c_str(), -1},
        {"one line's palette",
         "^\\[PALLINE\\] f=\\d+ base=060000 L120 n=2 \\| palette en debut de ligne : 012 700 070 007 770 707 077 "
         "777 123 234 345 456 567 671 712 333 \\| ecritures : c198:r3=707 c206:r3=070$",
         -1},
        {"index line", "^\\[IDX\\] f=\\d+ base=060000 sl100 ds=56 nPix=406 idx\\[120\\.\\.190\\]=(\\d+,){69}\\d+$",
         -1},
        {"palette events of one frame", "^\\[palframe base=060000 n=4\\]$", 1},
        {"palette event", "^line 120 cyc=198 idx=3 col=707 pc=01[0-9a-f]{4}$", 1},
        {"line snapshot", "^\\[SNAP\\] sl80 base=060aa0 bpl=204 start=57 end=463$", -1},
        {"line snapshot after it", "^\\[SNAP\\] sl81 base=060b6c bpl=160 start=57 end=377$", -1},
        {"replay cost every 200 frames",
         "^\\[COUT\\] rejeu Glue : \\d+ us/trame sur 200 trames \\(budget 20000 us a 50 Hz\\)$", 1},
    };
    for (const Expect &e : expects) {
        std::vector<std::string> found = matching(e.pattern);
        if (e.count < 0) EXPECT_FALSE(found.empty()) << e.what;
        else EXPECT_EQ(int(found.size()), e.count) << e.what;
    }
    // The budgets count every line of a trace, not only the matching ones.
    EXPECT_EQ(matching("^\\[REPLAY\\]").size(), 2u);
    EXPECT_EQ(matching("^\\[PALLINE\\]").size(), 20u);
    EXPECT_EQ(matching("^\\[PALCOUNT\\]").size(), 40u);
    EXPECT_EQ(matching("^\\[SNAP\\]").size(), 900u);
    EXPECT_EQ(matching("^\\[VC\\]").size(), 3000u);
    EXPECT_EQ(matching("^\\[IDX\\]").size(), 8u);
    EXPECT_EQ(matching("^\\[PALALT\\]").size(), 25u);
    EXPECT_EQ(matching("^\\[palframe").size(), 1u);
    std::vector<std::string> sync = matching("^\\[SYNC\\]");
    ASSERT_FALSE(sync.empty());
    EXPECT_EQ(sync.front().rfind("[SYNC] freq val=0 line=100 ", 0), 0u) << sync.front();
}

TEST(VideoTraces, IndexLineShowsTheReplayedColumns)
{
    std::vector<std::string> found = matching("^\\[IDX\\]");
    ASSERT_FALSE(found.empty());
    // Cuts after the "]=" that closes idx[120..190]; the bracket of the [IDX] tag is followed by a
    // space and does not match.
    std::string list = found.back().substr(found.back().find("]=") + 2);
    std::vector<int> got;
    // At the last number find returns npos: substr then takes the rest, and at moves to the end of
    // the list, which stops the loop.
    for (std::size_t at = 0; at < list.size();) {
        std::size_t comma = list.find(',', at);
        got.push_back(std::stoi(list.substr(at, comma - at)));
        at = comma == std::string::npos ? list.size() : comma + 1;
    }
    // Columns 120 to 189 make 70 values; a shorter list ends the test here, before the loop could
    // index past it.
    ASSERT_EQ(got.size(), 70u);
    // Column j shows cycle j + 8, pixel j + 8 - 56 of the line.
    for (int j = 120; j < 190; j++)
        EXPECT_EQ(got[std::size_t(j - 120)], videotest::planeIndex(run().line100.data(), 4, j + 8 - 56)) << j;
}

} // namespace
