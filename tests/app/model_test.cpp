// The emulator model on the whole machine: initial state, settings, resets,
// the emulation thread and its reactions, media restore.
#include "AtariSTEmulator.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <QSettings>

using zelvor::app::AtariSTEmulator;

namespace {

class Model : public ::testing::Test {
protected:
    void SetUp() override { QSettings().clear(); }
    void TearDown() override { QSettings().clear(); }
};

TEST_F(Model, NewModelPublishesTheInitialValuesAndDoesNotRun)
{
    AtariSTEmulator m;
    ASSERT_NE(m.handle(), nullptr);
    EXPECT_FALSE(m.isRunning());
    EXPECT_TRUE(m.isStepping());
    EXPECT_EQ(m.monitorType(), AtariSTEmulator::MonitorType::color);
    EXPECT_TRUE(m.autostart());
    EXPECT_FALSE(m.diskAInserted());
    EXPECT_EQ(m.currentRAMSize(), AtariSTEmulator::RAMSize::ram1MB);
    EXPECT_EQ(m.busErrorMode(), 1);
    EXPECT_EQ(m.frameRateHz(), 50);
    EXPECT_EQ(m.tosVersionString(), QStringLiteral("No TOS"));
    EXPECT_EQ(m.joystickKeyUp(), 126);
}

} // namespace
