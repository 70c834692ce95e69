#include "TextRecognizer.h"

#include <QPainter>

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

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
    if (own.isEmpty() || !installed.contains(own))
        return english;
    return english + QLatin1Char('+') + own;
}

namespace {

// Capitals at least this high are read as they are.
constexpr int smallCapitalHeight = 14;

struct PixDeleter {
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPointer = std::unique_ptr<Pix, PixDeleter>;

struct BoxaDeleter {
    void operator()(Boxa* boxa) const { boxaDestroy(&boxa); }
};

PixPointer greyPix(const QImage& grey)
{
    PixPointer pix(pixCreate(grey.width(), grey.height(), 8));
    if (!pix)
        return nullptr;
    l_uint32* data = pixGetData(pix.get());
    const int wordsPerLine = pixGetWpl(pix.get());
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* source = grey.constScanLine(y);
        l_uint32* line = data + qsizetype(y) * wordsPerLine;
        for (int x = 0; x < grey.width(); ++x)
            SET_DATA_BYTE(line, x, source[x]);
    }
    return pix;
}

} // namespace

std::optional<int> estimatedCapitalHeight(const QImage& grey)
{
    if (grey.format() != QImage::Format_Grayscale8 || grey.width() < 1 || grey.height() < 1)
        return std::nullopt;
    const PixPointer pix = greyPix(grey);
    if (!pix)
        return std::nullopt;
    // Ink and paper: the two sides of Otsu's threshold, paper being the
    // larger, so that light text on a dark background is ink as well.
    l_int32 threshold = 0;
    l_int32 inkValue = 0, paperValue = 0;
    if (pixSplitDistributionFgBg(pix.get(), 0.1f, 1, &threshold, &inkValue, &paperValue, nullptr) != 0)
        return std::nullopt;
    const PixPointer ink(pixThresholdToBinary(pix.get(), threshold));
    if (!ink)
        return std::nullopt;
    l_int32 dark = 0;
    pixCountPixels(ink.get(), &dark, nullptr);
    if (qint64(dark) * 2 > qint64(grey.width()) * grey.height())
        pixInvert(ink.get(), ink.get());

    const std::unique_ptr<Boxa, BoxaDeleter> blobs(pixConnCompBB(ink.get(), 8));
    if (!blobs)
        return std::nullopt;
    std::vector<int> heights;
    const int count = boxaGetCount(blobs.get());
    heights.reserve(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        l_int32 x = 0, y = 0, width = 0, height = 0;
        boxaGetBoxGeometry(blobs.get(), i, &x, &y, &width, &height);
        // Dots, commas and noise are too low to tell; rules and underlines
        // are far wider than letters (a few letters run together are not).
        if (height >= 4 && width <= 5 * height)
            heights.push_back(height);
    }
    if (heights.empty())
        return std::nullopt;
    // Letters with x-height are the most frequent; capitals, digits and
    // letters with ascenders or descenders make up the tallest fifth or so.
    const auto at = heights.begin() + qsizetype(heights.size() * 8 / 10);
    std::nth_element(heights.begin(), at, heights.end());
    return *at;
}

int smallTextScale(std::optional<int> capitalHeight)
{
    return capitalHeight && *capitalHeight < smallCapitalHeight ? 2 : 1;
}

RecognitionImage recognitionImage(const QImage& image)
{
    QImage result = image;
    const int longest = std::max(result.width(), result.height());
    if (longest > maxRecognitionImageSide) {
        const double factor = double(maxRecognitionImageSide) / longest;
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
    RecognitionImage prepared{result.convertToFormat(QImage::Format_Grayscale8), 1};

    const int scale = smallTextScale(estimatedCapitalHeight(prepared.grey));
    const QSize scaled = prepared.grey.size() * scale;
    if (scale > 1 && std::max(scaled.width(), scaled.height()) <= maxRecognitionImageSide
        && qint64(scaled.width()) * scaled.height() <= maxScaledRecognitionPixels) {
        prepared.grey = prepared.grey.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        prepared.scale = scale;
    }
    return prepared;
}

} // namespace orvantix::platform
