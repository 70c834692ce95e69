/*
 * Prepares Tesseract's input: a language string chosen from a locale and the installed language
 * data, and an image reduced to Tesseract's size limit, flattened onto white and converted to
 * 8-bit grey.
 */
#include "TextRecognizer.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace orvantix::platform {

QString recognitionLanguages(const QLocale& locale, const QStringList& installed)
{
    const QString english = QStringLiteral("eng");
    QString own;
    switch (locale.language()) {
    case QLocale::C:
    case QLocale::AnyLanguage:
    case QLocale::English:
        return english;
    // A Chinese locale with no script given counts as traditional only for Taiwan, Hong Kong and
    // Macao; any other territory gets simplified.
    case QLocale::Chinese: {
        // Tesseract keeps the two Chinese scripts apart.
        const bool traditional = locale.script() == QLocale::TraditionalHanScript
            || (locale.script() == QLocale::AnyScript
                && (locale.territory() == QLocale::Taiwan || locale.territory() == QLocale::HongKong
                    || locale.territory() == QLocale::Macao));
        own = traditional ? QStringLiteral("chi_tra") : QStringLiteral("chi_sim");
        break;
    }
    default:
        // Tesseract names its other languages by their ISO 639-2/T codes.
        own = QLocale::languageToCode(locale.language(), QLocale::ISO639Part2T);
        break;
    }
    // An unmapped or uninstalled language falls back to English alone, so Tesseract is never asked
    // for data it does not have.
    if (own.isEmpty() || !installed.contains(own))
        return english;
    return english + QLatin1Char('+') + own;
}

QImage recognitionImage(const QImage& image)
{
    QImage result = image;
    const int longest = std::max(result.width(), result.height());
    if (longest > maxRecognitionImageSide) {
        const double factor = double(maxRecognitionImageSide) / longest;
        // Both sides scale by one factor and are clamped so that a thin strip never reaches zero:
        // 40000×10 scales by 32767/40000 to 32767×8, and 100000×1 rounds its height to 0, which
        // becomes 1.
        const QSize size(std::clamp(int(std::lround(result.width() * factor)), 1, maxRecognitionImageSide),
                         std::clamp(int(std::lround(result.height() * factor)), 1, maxRecognitionImageSide));
        result = result.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (result.hasAlphaChannel()) {
        // Transparent parts read as white paper, not as black ink.
        QImage opaque(result.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        QPainter painter(&opaque);
        painter.drawImage(0, 0, result);
        painter.end();
        result = opaque;
    }
    return result.convertToFormat(QImage::Format_Grayscale8);
}

} // namespace orvantix::platform
