// The tuning switches of the video chip, read by its constructor: a flag is
// off when its value begins with '0', on for any other value, and keeps its
// default when the variable is absent; numbers are decimal.
#include "video_support.h"

#include "machine/Logger.h"

#include <cstdlib>

namespace {

// Cleared before and after each construction, so neither the caller's environment nor an earlier
// case decides what the chip reads.
const char *const kNames[] = {"KORVALDEN_SPEC512",   "KORVALDEN_BUSALIGN",  "KORVALDEN_GLUE_RENDER",
                              "KORVALDEN_TIMERB_POS", "KORVALDEN_PAL_DELAY", "KORVALDEN_VC_DELAY",
                              "KORVALDEN_GLUE_TRACE"};

// The variables to set for one construction, then the values the chip must hold afterwards. A
// switch missing from env is expected at its default, such as 25 for palDelay.
struct Case {
    const char *name;
    std::vector<std::pair<const char *, const char *>> env;
    bool spec512, busAlign, glueRender, timerBPos;
    int palDelay, vcDelay;
    bool glueTrace;
};

// The logger outlives each case's machine, so the last match is the line of the newest one. With
// no match the result is empty and the searches in the test fail.
std::string lastConfigLine()
{
    std::string found;
    for (const std::string &line : zelvor::Logger::instance().lines())
        if (line.find("[CFG]") != std::string::npos) found = line;
    return found;
}

TEST(VideoSwitches, ConstructorReadsTheTuningSwitches)
{
    const Case cases[] = {
        {"all absent: defaults", {}, true, true, true, true, 25, 4, false},
        {"'0' switches off",
         {{"KORVALDEN_SPEC512", "0"}, {"KORVALDEN_BUSALIGN", "0"}, {"KORVALDEN_GLUE_RENDER", "0"},
          {"KORVALDEN_TIMERB_POS", "0"}},
         false, false, false, false, 25, 4, false},
        {"a leading '0' is enough, any other value is on",
         {{"KORVALDEN_SPEC512", "0ff"}, {"KORVALDEN_BUSALIGN", "no"}, {"KORVALDEN_GLUE_RENDER", ""},
          {"KORVALDEN_TIMERB_POS", "1"}},
         false, true, true, true, 25, 4, false},
        {"numbers", {{"KORVALDEN_PAL_DELAY", "9"}, {"KORVALDEN_VC_DELAY", "0"}}, true, true, true, true, 9, 0, false},
        {"the Glue trace is on when present, whatever its value", {{"KORVALDEN_GLUE_TRACE", "0"}}, true, true, true,
         true, 25, 4, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *name : kNames) unsetenv(name);
        for (const auto &[name, value] : c.env) setenv(name, value, 1);
        // The environment has to be complete by here: the chip is built with the member m, before
        // the body of Machine's constructor runs.
        videotest::Machine mc(0);
        for (const char *name : kNames) unsetenv(name);
        const zelvor::VideoChip &v = mc.video();
        EXPECT_EQ(v.spec512, c.spec512);
        EXPECT_EQ(v.busAlign, c.busAlign);
        EXPECT_EQ(v.glueRender, c.glueRender);
        EXPECT_EQ(v.timerBPos, c.timerBPos);
        EXPECT_EQ(v.palDelay, c.palDelay);
        EXPECT_EQ(v.vcDelay, c.vcDelay);
        EXPECT_EQ(v.glueTrace, c.glueTrace);
        char want[160];
        // No case sets psgWait, so its expected value comes from the machine itself. The bools are
        // promoted to int, which suits %d: the "numbers" case ends in "palDelay=9 vcDelay=0".
        std::snprintf(want, sizeof want,
                      "[CFG] spec512=%d busAlign=%d glueRender=%d timerBPos=%d psgWait=%d palDelay=%d vcDelay=%d",
                      c.spec512, c.busAlign, c.glueRender, c.timerBPos, mc.m.psgWait ? 1 : 0, c.palDelay, c.vcDelay);
        std::string line = lastConfigLine();
        EXPECT_NE(line.find(want), std::string::npos) << line;
        EXPECT_NE(line.find("VDI"), std::string::npos) << "logged under VDI: " << line;
    }
}

} // namespace
