#pragma once

// Renders known text into an image the way a screen shows it, for the text
// recognition tests and benchmarks. Needs a QGuiApplication.

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QStringList>

namespace orvantix::test {

struct TextImageStyle {
    int pixelSize = 15;         // about what desktops use for body text
    bool dark = false;          // light text on a dark background
    int margin = 12;
    double lineSpacing = 1.5;   // in multiples of the pixel size
};

// `lines` drawn top-left in DejaVu Sans on a plain background, one per line,
// anti-aliased like screen text.
inline QImage renderTextImage(QSize size, const QStringList& lines, TextImageStyle style = {})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(style.dark ? QColor(0x2b, 0x2b, 0x2b) : QColor(Qt::white));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(style.pixelSize);
    painter.setFont(font);
    painter.setPen(style.dark ? QColor(0xe8, 0xe8, 0xe8) : QColor(0x20, 0x20, 0x20));
    const int step = int(style.pixelSize * style.lineSpacing);
    int baseline = style.margin + style.pixelSize;
    for (const QString& line : lines) {
        painter.drawText(style.margin, baseline, line);
        baseline += step;
    }
    return image;
}

} // namespace orvantix::test
