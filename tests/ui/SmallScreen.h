// A second X server for a test, with a screen of the size it asks for.
#pragma once

#include "XvfbSession.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace xvfb {

// An X server of a test's own with a screen of the given size, started on a
// display it picks itself; while it lives, the test's programs and X
// clients (the window manager, xdotool, xwininfo) go to it. The test
// program's own Qt client stays on the first server, so grabs are taken here
// through libxcb.
class SmallScreen {
public:
    explicit SmallScreen(const char *size)
    {
        // Xvfb writes its display number on the descriptor -displayfd names.
        // Its complaints (the keymap compiler's warnings) go nowhere: a pipe
        // nobody drains while the test waits on a tool would fill and stop
        // the server.
        server_.setStandardErrorFile(QProcess::nullDevice());
        // No client holds it open between the tools' calls: without
        // -noreset each one that leaves resets the server, and a window
        // manager that connects meanwhile finds no display.
        server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                               QStringLiteral("0"), QString::fromLatin1(size), QStringLiteral("-nolisten"),
                                               QStringLiteral("tcp"), QStringLiteral("-noreset")});
        QString number;
        waitFor([&] {
            number += QString::fromLatin1(server_.readAllStandardOutput());
            return number.contains(QLatin1Char('\n')) || server_.state() == QProcess::NotRunning;
        }, kAnswerMs);
        number = number.trimmed();
        if (number.isEmpty()) return;
        previous_ = display;
        display = QLatin1Char(':') + number;
    }
    ~SmallScreen()
    {
        if (!previous_.isEmpty()) display = previous_;
        endProcess(server_, 5000);
    }
    SmallScreen(const SmallScreen &) = delete;
    SmallScreen &operator=(const SmallScreen &) = delete;
    bool ready() const { return !previous_.isEmpty(); }

    // The screen as the server has it, or the part of it in rect (what lies
    // outside the screen black): a window's own contents cannot be read
    // while a part of it is off the screen.
    static QImage grab(const QRect &rect = {})
    {
        xcb_connection_t *c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        QImage image;
        if (!xcb_connection_has_error(c)) {
            const xcb_window_t id = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
            xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
            xcb_get_image_reply_t *r =
                g ? xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, id, 0, 0, g->width, g->height, ~0u),
                                        nullptr)
                  : nullptr;
            // A 24-bit screen of Xvfb keeps 32 bits a pixel, blue first.
            if (r && xcb_get_image_data_length(r) == g->width * g->height * 4)
                image = QImage(xcb_get_image_data(r), g->width, g->height, g->width * 4, QImage::Format_RGB32).copy();
            std::free(r);
            std::free(g);
        }
        xcb_disconnect(c);
        return rect.isNull() ? image : image.copy(rect);
    }

private:
    QProcess server_;
    QString previous_;
};

} // namespace xvfb
