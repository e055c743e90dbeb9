// The fetch trace on a full-overscan screen: the top-border lines it prints
// whenever a sync switch opens the top border, and the per-line fetch lines
// of frames that already hold 50 trick lines, each with its budget. Trace
// switches are read once per process, so they are set before anything runs;
// standard error goes to a file while the machine runs.
#include "video_support.h"

#include <cstdlib>

using videotest::fullscreenLine;
using videotest::FullscreenLine;
using videotest::Machine;

namespace {

const bool kSwitchesSet = [] {
    setenv("KORVALDEN_FETCH_TRACE", "1", 1);
    // The fetch lines arm at 50 trick lines whatever the replay arm says.
    setenv("KORVALDEN_REPLAY_ARM", "10", 1);
    return true;
}();

constexpr std::uint32_t kBase = 0x60000;
// The screen fill takes the first 17 frames or so; the traces need 27 more.
constexpr int kFrames = 50;
constexpr int kOvtBudget = 400;
constexpr int kFetchBudget = 6000;

const std::vector<std::string> &output()
{
    static const std::vector<std::string> lines = videotest::stderrLines("fetch_trace", [] {
        Machine mc(0);
        if (!mc.loaded) return;
        videotest::startFullscreen(mc);
        mc.frames(kFrames);
    });
    return lines;
}

std::vector<std::string> matching(const char *pattern) { return videotest::matching(output(), pattern); }

// Reports the first difference only: a shifted line would otherwise flood.
void expectSequence(const std::vector<std::string> &got, const std::vector<std::string> &want, const char *what)
{
    std::size_t n = std::min(got.size(), want.size());
    for (std::size_t i = 0; i < n; i++)
        if (got[i] != want[i]) {
            ADD_FAILURE() << what << " line " << i << ": got \"" << got[i] << "\", want \"" << want[i] << "\"";
            return;
        }
    EXPECT_EQ(got.size(), want.size()) << what;
}

TEST(VideoFetchTrace, TopBorderLinesUntilTheirBudget)
{
    ASSERT_TRUE(kSwitchesSet);
    ASSERT_FALSE(output().empty());
    // Each frame: 60 Hz at line 33 cycle 400, 50 Hz two cycles before line 34
    // (the detector still counts it on line 33, at the wrapped cycle 0), then
    // the right-border pair of every line up to the first displayed one.
    std::vector<std::string> frame = {"[OVT] set l=33 cyc=400", "[OVT] set l=33 cyc=0"};
    for (int line = 35; line < 63; line++)
        for (int cycle : {376, 384})
            frame.push_back("[OVT] set l=" + std::to_string(line) + " cyc=" + std::to_string(cycle));
    std::vector<std::string> want;
    while (int(want.size()) < kOvtBudget)
        for (const std::string &s : frame) want.push_back(s);
    want.resize(kOvtBudget);
    ASSERT_LT(kOvtBudget, int(frame.size()) * kFrames) << "the run must outlast the budget";
    // Every line of the trace counts against its budget, not only the expected ones.
    expectSequence(matching("^\\[OVT\\]"), want, "[OVT]");
}

TEST(VideoFetchTrace, FetchLinesOnceAFrameHasFiftyTrickLines)
{
    ASSERT_TRUE(kSwitchesSet);
    // Trick lines start at line 35, so the 50th is line 84 and the first
    // fetch line of every frame is line 85; the last row captured is line
    // 309. The bottom border opens at line 260 of the first frame and stays
    // open, since every later frame switches sync too.
    std::vector<std::string> want;
    char text[128];
    for (int frame = 0; int(want.size()) < kFetchBudget; frame++) {
        std::uint32_t addr = kBase;
        for (int line = 34; line < 85; line++) addr += std::uint32_t(fullscreenLine(line).bytes);
        for (int line = 85; line <= 309 && int(want.size()) < kFetchBudget; line++) {
            FullscreenLine s = fullscreenLine(line);
            std::snprintf(text, sizeof text, "  sl%d ds=%d de=%d bm=%03x bytes=%d addr=%06x ovT=1 ovB=%d", line, s.ds,
                          s.de, unsigned(s.flags), s.bytes, unsigned(addr), frame > 0 || line >= 260 ? 1 : 0);
            want.push_back(text);
            addr += std::uint32_t(s.bytes);
        }
        ASSERT_LT(frame, kFrames - 1) << "the run must outlast the budget";
    }
    expectSequence(matching("^  sl"), want, "fetch");
}

} // namespace
