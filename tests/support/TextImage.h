#pragma once

// Renders known text into an image the way a screen shows it, for the text
// recognition tests and benchmarks. Needs a QGuiApplication.

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <algorithm>

namespace orvantix::test {

struct TextImageStyle {
    int pixelSize = 15;         // about what desktops use for body text
    bool dark = false;          // light text on a dark background
    int margin = 12;
    double lineSpacing = 1.5;   // in multiples of the pixel size
    QString family = QStringLiteral("DejaVu Sans");
};

inline QFont textImageFont(const TextImageStyle& style)
{
    QFont font(style.family);
    font.setPixelSize(style.pixelSize);
    return font;
}

// `lines` drawn top-left in the style's font on a plain background, one per
// line, anti-aliased and hinted like screen text.
inline QImage renderTextImage(QSize size, const QStringList& lines, TextImageStyle style = {})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(style.dark ? QColor(0x2b, 0x2b, 0x2b) : QColor(Qt::white));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(textImageFont(style));
    painter.setPen(style.dark ? QColor(0xe8, 0xe8, 0xe8) : QColor(0x20, 0x20, 0x20));
    const int step = int(style.pixelSize * style.lineSpacing);
    int baseline = style.margin + style.pixelSize;
    for (const QString& line : lines) {
        painter.drawText(style.margin, baseline, line);
        baseline += step;
    }
    return image;
}

// `lines` drawn as above on an image just large enough for them and the
// margins.
inline QImage renderFittedTextImage(const QStringList& lines, TextImageStyle style = {})
{
    const QFontMetrics metrics(textImageFont(style));
    int width = 0;
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    const int height = int(style.pixelSize * style.lineSpacing) * int(lines.size() - 1) + style.pixelSize
                       + metrics.descent();
    return renderTextImage(QSize(width + 2 * style.margin, height + 2 * style.margin), lines, style);
}

} // namespace orvantix::test
