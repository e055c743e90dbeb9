/*
 * Looks up a picture for a symbol name and recolours pictures to a single tint. symbolIcon walks a
 * fixed table from symbol name to theme icon name and standard pixmap, and returns an icon that
 * may be null. tintedSymbol takes such an icon and redraws it pixel by pixel in the given colour,
 * keeping its transparency. The palette helpers supply text colours for that tint, the fainter one
 * by alpha alone.
 */
#include "ui/Symbols.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QStyle>

#include <cstring>

namespace zelvor::ui {

namespace {

struct SymbolRow {
    const char *symbol;
    const char *theme;
    int standard; // QStyle::StandardPixmap, or -1
};

// Rows with -1 have no standard pixmap to fall back on, so they give a null icon when the theme
// lacks theirs.
const SymbolRow kSymbols[] = {
    {"play.fill", "media-playback-start", QStyle::SP_MediaPlay},
    {"pause.fill", "media-playback-pause", QStyle::SP_MediaPause},
    {"arrow.clockwise", "view-refresh", QStyle::SP_BrowserReload},
    {"arrow.clockwise.circle.fill", "view-refresh", QStyle::SP_BrowserReload},
    {"FloppyDisk", "media-floppy", QStyle::SP_DriveFDIcon},
    {"HardDisk", "drive-harddisk", QStyle::SP_DriveHDIcon},
    {"folder", "folder", QStyle::SP_DirIcon},
    {"computermouse", "input-mouse", -1},
    {"gamecontroller", "input-gaming", -1},
    {"speaker.wave.2.fill", "audio-volume-high", QStyle::SP_MediaVolume},
    {"speaker.slash.fill", "audio-volume-muted", QStyle::SP_MediaVolumeMuted},
    {"tv", "video-display", -1},
    {"tv.fill", "computer", -1},
    {"rectangle.on.rectangle", "preferences-desktop-display", -1},
    {"checkmark", "object-select", QStyle::SP_DialogApplyButton},
    {"exclamationmark.triangle.fill", "dialog-warning", QStyle::SP_MessageBoxWarning},
    {"power", "system-shutdown", -1},
    {"memorychip", "media-flash", -1},
    {"doc.badge.plus", "document-open", QStyle::SP_DialogOpenButton},
    {"arrow.down.circle", "go-down", QStyle::SP_ArrowDown},
};

} // namespace

// The name goes straight to strcmp, so it must not be null. A name not in the table gives a null
// icon.
QIcon symbolIcon(const char *symbolName)
{
    for (const SymbolRow &row : kSymbols) {
        if (std::strcmp(row.symbol, symbolName) != 0) continue;
        QIcon icon = QIcon::fromTheme(QLatin1String(row.theme));
        // Zero is a valid StandardPixmap value, hence the test against -1 with >= 0. The style can
        // only be asked for once an application object exists.
        if (icon.isNull() && row.standard >= 0 && qApp)
            icon = QApplication::style()->standardIcon(QStyle::StandardPixmap(row.standard));
        return icon;
    }
    return {};
}

QPixmap tintedSymbol(const QIcon &icon, const QColor &colour, int size, qreal devicePixelRatio)
{
    QPixmap pixmap = icon.pixmap(QSize(size, size), devicePixelRatio);
    if (pixmap.isNull()) return pixmap;
    // Bitmap icons stop at their largest size; the symbol is drawn as large as asked.
    const int pixels = int(size * devicePixelRatio);
    // At size 16 and ratio 2 the target is 32 pixels, so a 22 pixel wide bitmap is enlarged and
    // one of 32 is left alone.
    if (pixmap.width() < pixels) pixmap = pixmap.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Dark parts take the colour and light parts a paler one, so that a
    // full-colour icon keeps its drawing instead of becoming a silhouette.
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); y++) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); x++) {
            // Black gives 0 and white 0.7, so no part fades fully to white: a red channel of 52
            // stays 52 on black and becomes 52 + 203 * 0.7, cut to 194, on white.
            const double light = qGray(line[x]) / 255.0 * 0.7;
            auto mix = [&](int c) { return int(c + (255 - c) * light); };
            line[x] = qRgba(mix(colour.red()), mix(colour.green()), mix(colour.blue()), int(qAlpha(line[x]) * colour.alphaF()));
        }
    }
    QPixmap tinted = QPixmap::fromImage(image);
    tinted.setDevicePixelRatio(pixmap.devicePixelRatio());
    return tinted;
}

namespace colours {
QColor primary() { return QApplication::palette().color(QPalette::WindowText); }
// Half alpha carries through tintedSymbol, which multiplies it into each pixel: an opaque one ends
// at 127.
QColor secondary()
{
    QColor c = primary();
    c.setAlphaF(0.5);
    return c;
}
} // namespace colours

} // namespace zelvor::ui
