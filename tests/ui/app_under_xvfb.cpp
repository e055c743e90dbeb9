// The real program on a real X server: korvalden runs under Xvfb on the xcb
// platform with EmuTOS, and xdotool drives it with X11 key and pointer
// events, so keys arrive with the XKB keycodes a user's keyboard gives. The
// key trace shows the keys took the physical-key road to the right ST scan
// codes; the emulated screen shows that keys (Alternate with the arrows, the
// OS's mouse keys) and pointer motion moved the GEM pointer. The whole
// window is saved as PNG in the build folder.
#include "XvfbSession.h"

namespace {

using namespace xvfb;

TEST(AppUnderXvfb, XKeysAndPointerReachTheMachine)
{
    ASSERT_FALSE(display.isEmpty()) << "no X server";
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("KORVALDEN_KEY_TRACE"), QStringLiteral("1"));
    App app(extra);
    ASSERT_TRUE(app.started());
    QString out;
    auto readOut = [&] { out = app.out(); };

    const QString window = App::findWindow(QStringLiteral("^Korvalden$"), 30000);
    ASSERT_FALSE(window.isEmpty()) << "no window";
    const WId id = WId(window.toULongLong());
    ASSERT_TRUE(waitFor([&] { return desktopShown(screenPart(grabWindow(id))); }, 60000))
        << "EmuTOS reached no desktop";
    QThread::msleep(500);

    // Focus: a click into the screen, as a user would, on the empty desktop.
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("420"), QStringLiteral("300")});
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    QThread::msleep(300);

    // Keys: z, and keypad 5 (the XKB keycodes 52 and 84).
    xdotool({QStringLiteral("key"), QStringLiteral("z"), QStringLiteral("KP_5")});
    ASSERT_TRUE(waitFor([&] {
        readOut();
        return out.contains(QStringLiteral("[Keyboard] keyUp: macKey=87 -> ST scancode=0x6B"));
    }, 10000)) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[Keyboard] keyDown: macKey=6 -> ST scancode=0x2C (joystickMode=none)")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[Keyboard] keyUp: macKey=6 -> ST scancode=0x2C")));
    EXPECT_TRUE(out.contains(QStringLiteral("[Keyboard] keyDown: macKey=87 -> ST scancode=0x6B")));

    // The machine got them: Alternate with Right arrow moves the GEM pointer.
    QImage before = stableScreen(id);
    xdotool({QStringLiteral("keydown"), QStringLiteral("alt")});
    for (int i = 0; i < 8; i++) xdotool({QStringLiteral("key"), QStringLiteral("Right")});
    xdotool({QStringLiteral("keyup"), QStringLiteral("alt")});
    EXPECT_TRUE(waitFor([&] {
        readOut();
        return out.count(QStringLiteral("[Keyboard] keyUp: macKey=124 -> ST scancode=0x4D")) == 8;
    }, 10000)) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[Keyboard] modifier DOWN: 58 -> ST 0x38"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[Keyboard] modifier UP: 58 -> ST 0x38")));
    EXPECT_TRUE(waitFor([&] { return changedPixels(before, screenPart(grabWindow(id))) > 20; }, 10000))
        << "the OS's mouse keys did not move the pointer";

    // Pointer motion moves it too.
    before = stableScreen(id);
    for (int i = 1; i <= 15; i++) {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(420 - 8 * i),
                 QString::number(300 + 6 * i)});
        QThread::msleep(20);
    }
    EXPECT_TRUE(waitFor([&] { return changedPixels(before, screenPart(grabWindow(id))) > 20; }, 10000))
        << "pointer motion did not move the GEM pointer";

    QThread::msleep(300);
    const QImage whole = grabWindow(id);
    EXPECT_TRUE(whole.save(outputPath(QStringLiteral("app-under-xvfb.png"))));
}

} // namespace

int main(int argc, char **argv) { return xvfb::runTests(argc, argv); }
