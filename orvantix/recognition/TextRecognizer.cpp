#include "TextRecognizer.h"

#include <QPainter>

#include <leptonica/allheaders.h>

#include <algorithm>
#include <array>
#include <limits>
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
    // The locale's language first: Tesseract tries a word in its first
    // language before the others, and reads the accents of text in the
    // user's language more surely so; English words are read as well.
    return own + QLatin1Char('+') + english;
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

namespace {

// Neighbouring pixels whose channels all differ by at most this much belong to
// one flat area: a plain or gently graded background, or the inside of a
// thick stroke. The steps of a letter's anti-aliased edge are larger.
constexpr int flatStep = 1;

// A flat area is background when a pixel lies at least this deep inside it
// (a square of about 17 pixels fits in it), which no letter stroke does, or
// when it covers a fifth of the image.
constexpr int backgroundDepth = 8;

// A flat area is also background when it is the fill of a box that text
// stands in (a selected row, a highlighted line, a bar), lower than
// backgroundDepth allows: at least this deep (a square of 7 pixels fits in
// it, as in no letter stroke of screen text), at least fillAspect times as
// wide as it is high, and of at least fillPixels pixels.
constexpr int fillDepth = 3;
constexpr int fillAspect = 3;
constexpr int fillPixels = 400;

// Images larger than this are read by their brightness alone: the areas
// would cost too much memory.
constexpr qint64 maxContrastPixels = 40'000'000;

int channelDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

int rootOf(std::vector<qint32>& parent, qint32 i)
{
    while (parent[size_t(i)] != i) {
        parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
        i = parent[size_t(i)];
    }
    return i;
}

void join(std::vector<qint32>& parent, qint32 a, qint32 b)
{
    a = rootOf(parent, a);
    b = rootOf(parent, b);
    if (a != b)
        parent[size_t(std::max(a, b))] = std::min(a, b);
}

// Two raster sweeps over a `width` x `height` image that visit each pixel's
// eight neighbours: first, top-left to bottom-right, the four already
// passed; then, bottom-right to top-left, the other four. `step(i, x, y)` is
// called for pixel i and each neighbour (x, y), which may lie outside the
// image. Chessboard distances and what goes with them spread this way.
template <typename Step>
void sweepNeighbours(int width, int height, Step step)
{
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const qint32 i = y * width + x;
            step(i, x - 1, y);
            step(i, x - 1, y - 1);
            step(i, x, y - 1);
            step(i, x + 1, y - 1);
        }
    }
    for (int y = height - 1; y >= 0; --y) {
        for (int x = width - 1; x >= 0; --x) {
            const qint32 i = y * width + x;
            step(i, x + 1, y);
            step(i, x + 1, y + 1);
            step(i, x, y + 1);
            step(i, x - 1, y + 1);
        }
    }
}

// The contrast of the strongest ink among `inked` pixels whose contrasts
// `histogram` counts: that of the strongest `share`-th of them (a
// twentieth, so that a few outliers do not set it).
int strongestInk(const std::array<qint64, 256>& histogram, qint64 inked, int share = 20)
{
    int strongest = 255;
    for (qint64 seen = 0; strongest > 0; --strongest) {
        seen += histogram[size_t(strongest)];
        if (seen * share >= inked)
            break;
    }
    return strongest;
}

} // namespace

QImage textOnPaper(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const int width = rgb.width();
    const int height = rgb.height();
    const qint64 count = qint64(width) * height;
    if (count < 1 || count > maxContrastPixels)
        return rgb.convertToFormat(QImage::Format_Grayscale8);

    // The flat areas.
    std::vector<qint32> area(static_cast<size_t>(count));
    for (qint32 i = 0; i < qint32(count); ++i)
        area[size_t(i)] = i;
    for (int y = 0; y < height; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        const QRgb* above = y > 0 ? reinterpret_cast<const QRgb*>(rgb.constScanLine(y - 1)) : nullptr;
        for (int x = 0; x < width; ++x) {
            const qint32 i = y * width + x;
            if (x > 0 && channelDistance(line[x], line[x - 1]) <= flatStep)
                join(area, i, i - 1);
            if (above && channelDistance(line[x], above[x]) <= flatStep)
                join(area, i, i - width);
        }
    }
    for (qint32 i = 0; i < qint32(count); ++i)
        area[size_t(i)] = rootOf(area, i);

    // How deep each pixel lies inside its area: the chessboard distance to
    // the nearest pixel of another area (the image's edge is none: an area
    // goes on beyond it), counted up to the depth that makes a background.
    std::vector<quint8> depth(size_t(count), backgroundDepth);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const qint32 i = y * width + x;
            const qint32 own = area[size_t(i)];
            if ((x > 0 && area[size_t(i - 1)] != own) || (x + 1 < width && area[size_t(i + 1)] != own)
                || (y > 0 && area[size_t(i - width)] != own) || (y + 1 < height && area[size_t(i + width)] != own))
                depth[size_t(i)] = 0;
        }
    }
    auto relax = [&](qint32 i, int x, int y) {
        quint8& d = depth[size_t(i)];
        if (x >= 0 && x < width && y >= 0 && y < height)
            d = std::min<int>(d, depth[size_t(y * width + x)] + 1);
    };
    sweepNeighbours(width, height, relax);
    std::vector<qint32> size(size_t(count), 0);
    std::vector<quint8> deepest(size_t(count), 0);
    for (qint32 i = 0; i < qint32(count); ++i) {
        const qint32 own = area[size_t(i)];
        ++size[size_t(own)];
        deepest[size_t(own)] = std::max(deepest[size_t(own)], depth[size_t(i)]);
    }
    depth = {};
    std::vector<quint8> background(size_t(count), 0);
    bool any = false;
    qint32 largest = 0;
    // Areas that may be the fill of a box, by their index among them.
    std::vector<qint32> fillIndex;
    struct Bounds {
        int left = std::numeric_limits<int>::max(), top = left, right = -1, bottom = -1;
    };
    std::vector<Bounds> fillBounds;
    for (qint32 i = 0; i < qint32(count); ++i) {
        if (area[size_t(i)] != i)
            continue;
        if (size[size_t(i)] > size[size_t(largest)])
            largest = i;
        if (deepest[size_t(i)] >= backgroundDepth || qint64(size[size_t(i)]) * 5 >= count) {
            background[size_t(i)] = any = true;
        } else if (deepest[size_t(i)] >= fillDepth && size[size_t(i)] >= fillPixels) {
            if (fillIndex.empty())
                fillIndex.assign(size_t(count), -1);
            fillIndex[size_t(i)] = qint32(fillBounds.size());
            fillBounds.emplace_back();
        }
    }
    if (!fillBounds.empty()) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const qint32 index = fillIndex[size_t(area[size_t(y * width + x)])];
                if (index >= 0) {
                    Bounds& bounds = fillBounds[size_t(index)];
                    bounds.left = std::min(bounds.left, x);
                    bounds.right = std::max(bounds.right, x);
                    bounds.top = std::min(bounds.top, y);
                    bounds.bottom = std::max(bounds.bottom, y);
                }
            }
        }
        for (qint32 i = 0; i < qint32(count); ++i) {
            const qint32 index = fillIndex[size_t(i)];
            if (index < 0)
                continue;
            const Bounds& bounds = fillBounds[size_t(index)];
            if (bounds.right - bounds.left + 1 >= fillAspect * (bounds.bottom - bounds.top + 1))
                background[size_t(i)] = any = true;
        }
    }
    if (!any)
        background[size_t(largest)] = true;
    size = {};
    deepest = {};
    std::vector<quint8> onBackground(static_cast<size_t>(count));
    for (qint32 i = 0; i < qint32(count); ++i)
        onBackground[size_t(i)] = background[size_t(area[size_t(i)])];
    area = {};
    background = {};

    // Each other pixel takes the colour of the nearest background pixel
    // (nearest by the same chessboard steps) as the ground it stands on.
    std::vector<QRgb> ground(static_cast<size_t>(count));
    std::vector<quint16> away(size_t(count), std::numeric_limits<quint16>::max());
    for (int y = 0; y < height; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const qint32 i = y * width + x;
            if (onBackground[size_t(i)]) {
                ground[size_t(i)] = line[x];
                away[size_t(i)] = 0;
            }
        }
    }
    auto take = [&](qint32 i, int x, int y) {
        if (x < 0 || x >= width || y < 0 || y >= height)
            return;
        const qint32 j = y * width + x;
        if (away[size_t(j)] != std::numeric_limits<quint16>::max() && away[size_t(j)] + 1 < away[size_t(i)]) {
            away[size_t(i)] = quint16(away[size_t(j)] + 1);
            ground[size_t(i)] = ground[size_t(j)];
        }
    };
    sweepNeighbours(width, height, take);

    // Ink is how far a pixel's colour lies from its ground, in whichever
    // channel it differs most, so that text of any colour and brightness on a
    // ground of any other becomes dark on white. The strongest ink is
    // stretched to black, so that faint text as a whole stands out as well.
    std::vector<quint8> ink(size_t(count), 0);
    std::array<qint64, 256> histogram{};
    qint64 inked = 0;
    for (int y = 0; y < height; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const qint32 i = y * width + x;
            if (onBackground[size_t(i)])
                continue;
            const int value = channelDistance(line[x], ground[size_t(i)]);
            ink[size_t(i)] = quint8(value);
            ++histogram[size_t(value)];
            ++inked;
        }
    }
    const int full = std::max(strongestInk(histogram, inked), minimumInkContrast);

    // A line of text far fainter than the rest, such as a comment in a dark
    // theme on the fill of a selection, or a disabled menu item, is
    // stretched by its own strongest ink: stretched by the image's, it would
    // come out too light for the engine to keep. A line holding any ink half
    // as strong as the image's keeps the image's stretch, its frames and
    // fills as faint as elsewhere. Lines are the runs of rows that hold ink
    // at least as strong as minimumInkContrast.
    std::vector<int> rowFull(size_t(height), full);
    for (int top = 0; top < height;) {
        auto holdsInk = [&](int y) {
            const quint8* in = ink.data() + qsizetype(y) * width;
            return std::any_of(in, in + width, [](quint8 value) { return value >= minimumInkContrast; });
        };
        if (!holdsInk(top)) {
            ++top;
            continue;
        }
        int bottom = top;
        std::array<qint64, 256> lineHistogram{};
        qint64 lineInked = 0;
        for (; bottom < height && holdsInk(bottom); ++bottom) {
            const qsizetype row = qsizetype(bottom) * width;
            for (int x = 0; x < width; ++x) {
                if (!onBackground[size_t(row + x)]) {
                    ++lineHistogram[ink[size_t(row + x)]];
                    ++lineInked;
                }
            }
        }
        if (strongestInk(lineHistogram, lineInked, 200) * 2 < full) {
            const int lineFull = std::max(strongestInk(lineHistogram, lineInked), minimumInkContrast);
            std::fill(rowFull.begin() + top, rowFull.begin() + bottom, std::min(full, lineFull));
        }
        top = bottom;
    }

    QImage paper(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        uchar* out = paper.scanLine(y);
        const quint8* in = ink.data() + qsizetype(y) * width;
        const int stretch = rowFull[size_t(y)];
        for (int x = 0; x < width; ++x)
            out[x] = uchar(255 - std::min(255, in[x] * 255 / stretch));
    }
    return paper;
}

namespace {

// Ink of the prepared image as far as rules go: dark, and faint. Rules are
// looked for among each on its own: a faint grid line is a run of faint
// pixels, which the dark letters near it do not join, and the faint fill of
// a button is no ink that could join its letters into a rule.
constexpr int darkRuleLevel = 200;
constexpr int faintRuleLevel = 250;

struct RuleSizes {
    // A rule is at most this thick; a letter's stroke crossing it is thicker
    // with it, and a rule crossing it is longer.
    int thin;
    // Rules are longer than any letter: across, longer than three capitals
    // side by side; upright, higher than two capitals (a line of text with
    // its ascenders and descenders, brackets and bars, is about 1.5).
    int longAcross;
    int longUpright;
};

// Marks in `erase` the pixels of `grey` that belong to rules among the ink
// that `isInk` tells.
template <typename IsInk>
void markRules(const QImage& grey, IsInk isInk, const RuleSizes& sizes, std::vector<quint8>& erase)
{
    const int width = grey.width();
    const int height = grey.height();
    const size_t count = size_t(width) * size_t(height);
    // The length of the run of ink across and upright through each pixel.
    std::vector<quint16> across(count, 0), upright(count, 0);
    for (int y = 0; y < height; ++y) {
        const uchar* line = grey.constScanLine(y);
        quint16* out = across.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width;) {
            if (!isInk(line[x])) {
                ++x;
                continue;
            }
            int end = x;
            while (end < width && isInk(line[end]))
                ++end;
            std::fill(out + x, out + end, quint16(std::min(end - x, 0xffff)));
            x = end;
        }
    }
    // Down the columns: first how far each run reaches above, then its length.
    for (int y = 0; y < height; ++y) {
        const uchar* line = grey.constScanLine(y);
        quint16* out = upright.data() + size_t(y) * size_t(width);
        const quint16* above = y > 0 ? out - width : nullptr;
        for (int x = 0; x < width; ++x)
            out[x] = isInk(line[x]) ? quint16(std::min((above ? above[x] : 0) + 1, 0xffff)) : 0;
    }
    for (int y = height - 2; y >= 0; --y) {
        quint16* out = upright.data() + size_t(y) * size_t(width);
        const quint16* below = out + width;
        for (int x = 0; x < width; ++x) {
            if (out[x] && below[x])
                out[x] = below[x];
        }
    }

    // A rule's pixels: those of a long run that are thin across it, or
    // crossed by another rule. Most of a rule's run is so; a run of letters
    // touching one another (serifs along a baseline) is crossed by stems.
    auto ruled = [&](quint16 crossing, int longCrossing) { return crossing <= sizes.thin || crossing >= longCrossing; };
    // One line of pixels, a row or a column: `count` pixels from `first`,
    // `step` apart, with their runs' lengths along the line and across it.
    auto markLine = [&](size_t first, size_t step, int count, const quint16* along, const quint16* crossing,
                        int longAlong, int longCrossing) {
        for (int i = 0; i < count;) {
            const int length = along[first + size_t(i) * step];
            if (length == 0) {
                ++i;
                continue;
            }
            if (length >= longAlong) {
                int inRule = 0;
                for (int j = i; j < i + length; ++j)
                    inRule += ruled(crossing[first + size_t(j) * step], longCrossing);
                if (inRule * 4 >= length * 3) {
                    for (int j = i; j < i + length; ++j) {
                        const size_t at = first + size_t(j) * step;
                        erase[at] |= ruled(crossing[at], longCrossing);
                    }
                }
            }
            i += length;
        }
    };
    for (int y = 0; y < height; ++y)
        markLine(size_t(y) * size_t(width), 1, width, across.data(), upright.data(), sizes.longAcross,
                 sizes.longUpright);
    for (int x = 0; x < width; ++x)
        markLine(size_t(x), size_t(width), height, upright.data(), across.data(), sizes.longUpright, sizes.longAcross);
}

// Marks as well what is left of the rules beside them: specks of ink no
// larger than a rule is thick, such as the rounded corner of a frame or the
// end of a rule, which the engine reads as a quote or a bar.
void eraseDebris(const QImage& grey, int thin, std::vector<quint8>& erase)
{
    const int width = grey.width();
    const int height = grey.height();
    auto ink = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < width && y < height && grey.constScanLine(y)[x] < faintRuleLevel
            && !erase[size_t(y) * size_t(width) + size_t(x)];
    };
    // 2: looked at already.
    std::vector<quint8> seen(erase.size(), 0);
    std::vector<QPoint> speck;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t at = size_t(y) * size_t(width) + size_t(x);
            if (erase[at] != 1)
                continue;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int sx = x + dx, sy = y + dy;
                    if (!ink(sx, sy) || seen[size_t(sy) * size_t(width) + size_t(sx)])
                        continue;
                    // The speck: the ink joined to this pixel, while it stays small.
                    speck.assign(1, QPoint(sx, sy));
                    seen[size_t(sy) * size_t(width) + size_t(sx)] = 1;
                    QRect bounds(sx, sy, 1, 1);
                    bool small = true;
                    for (size_t i = 0; i < speck.size() && small; ++i) {
                        const QPoint p = speck[i];
                        for (int ny = p.y() - 1; ny <= p.y() + 1 && small; ++ny) {
                            for (int nx = p.x() - 1; nx <= p.x() + 1 && small; ++nx) {
                                if (!ink(nx, ny) || seen[size_t(ny) * size_t(width) + size_t(nx)])
                                    continue;
                                seen[size_t(ny) * size_t(width) + size_t(nx)] = 1;
                                speck.push_back(QPoint(nx, ny));
                                bounds |= QRect(nx, ny, 1, 1);
                                small = bounds.width() <= thin && bounds.height() <= thin;
                            }
                        }
                    }
                    if (small) {
                        for (const QPoint& p : speck)
                            erase[size_t(p.y()) * size_t(width) + size_t(p.x())] = 2;
                    }
                }
            }
        }
    }
}

} // namespace

void eraseRules(QImage& grey, int capitalHeight)
{
    if (grey.format() != QImage::Format_Grayscale8 || grey.isNull() || capitalHeight < 1)
        return;
    const RuleSizes sizes{std::max(3, capitalHeight / 4), std::max(24, 3 * capitalHeight),
                          std::max(16, 2 * capitalHeight)};
    std::vector<quint8> erase(size_t(grey.width()) * size_t(grey.height()), 0);
    markRules(grey, [](uchar value) { return value < darkRuleLevel; }, sizes, erase);
    markRules(grey, [](uchar value) { return value >= darkRuleLevel && value < faintRuleLevel; }, sizes, erase);
    eraseDebris(grey, sizes.thin, erase);
    for (int y = 0; y < grey.height(); ++y) {
        uchar* line = grey.scanLine(y);
        const quint8* marks = erase.data() + size_t(y) * size_t(grey.width());
        for (int x = 0; x < grey.width(); ++x) {
            if (marks[x])
                line[x] = 255;
        }
    }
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
    RecognitionImage prepared{textOnPaper(result), 1, std::nullopt};

    prepared.capitalHeight = estimatedCapitalHeight(prepared.grey);
    if (prepared.capitalHeight)
        eraseRules(prepared.grey, *prepared.capitalHeight);
    const int scale = smallTextScale(prepared.capitalHeight);
    const QSize scaled = prepared.grey.size() * scale;
    if (scale > 1 && std::max(scaled.width(), scaled.height()) <= maxRecognitionImageSide
        && qint64(scaled.width()) * scaled.height() <= maxScaledRecognitionPixels) {
        prepared.grey = prepared.grey.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        prepared.scale = scale;
        prepared.capitalHeight = *prepared.capitalHeight * scale;
    }
    return prepared;
}

namespace {

// Ink of the prepared image: darker than mid grey.
constexpr int inkLevel = 128;

// The runs of rows of `grey` between `left` and `right` (exclusive) that hold
// ink: the text lines of that strip.
QList<std::pair<int, int>> inkRows(const QImage& grey, int left, int right)
{
    QList<std::pair<int, int>> rows;
    int start = -1;
    for (int y = 0; y <= grey.height(); ++y) {
        bool inked = false;
        if (y < grey.height()) {
            const uchar* line = grey.constScanLine(y);
            for (int x = left; x < right && !inked; ++x)
                inked = line[x] < inkLevel;
        }
        if (inked && start < 0)
            start = y;
        else if (!inked && start >= 0) {
            rows.append({start, y});
            start = -1;
        }
    }
    return rows;
}

// Whether the text lines of two strips side by side lie in the same rows, as
// the cells of a table, a menu's items and their shortcuts or a form's labels
// and fields do: nearly every line of the strip with fewer lines overlaps a
// line of the other by at least half its height.
bool rowsAlign(const QList<std::pair<int, int>>& a, const QList<std::pair<int, int>>& b)
{
    const auto& fewer = a.size() <= b.size() ? a : b;
    const auto& more = a.size() <= b.size() ? b : a;
    if (fewer.isEmpty())
        return true;
    qsizetype matched = 0;
    for (const auto& [top, bottom] : fewer) {
        for (const auto& [otherTop, otherBottom] : more) {
            const int overlap = std::min(bottom, otherBottom) - std::max(top, otherTop);
            if (overlap * 2 >= std::min(bottom - top, otherBottom - otherTop)) {
                ++matched;
                break;
            }
        }
    }
    return matched * 10 >= fewer.size() * 9;
}

} // namespace

QList<QRect> textColumns(const QImage& grey, std::optional<int> capitalHeight)
{
    const QRect whole = grey.rect();
    if (grey.format() != QImage::Format_Grayscale8 || grey.isNull() || !capitalHeight)
        return {whole};
    // Columns of prose stand at least about two letters' height apart.
    const int minGap = std::max(8, 2 * *capitalHeight);
    std::vector<bool> inked(size_t(grey.width()), false);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* line = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x) {
            if (line[x] < inkLevel)
                inked[size_t(x)] = true;
        }
    }
    // Strips of ink between gaps that run the whole height.
    QList<std::pair<int, int>> strips;
    int start = -1;
    int blank = 0;
    for (int x = 0; x <= grey.width(); ++x) {
        const bool ink = x < grey.width() && inked[size_t(x)];
        if (ink) {
            if (start < 0)
                start = x;
            else if (blank >= minGap) {
                strips.append({start, x - blank});
                start = x;
            }
            blank = 0;
        } else {
            ++blank;
        }
        if (x == grey.width() && start >= 0)
            strips.append({start, x - blank + 1});
    }
    if (strips.size() < 2)
        return {whole};
    // Neighbouring strips whose lines share rows are one column (a table
    // read row by row); where they do not, a new column begins.
    QList<QRect> columns;
    int columnLeft = 0;
    QList<std::pair<int, int>> previous = inkRows(grey, strips[0].first, strips[0].second);
    for (qsizetype i = 1; i < strips.size(); ++i) {
        const QList<std::pair<int, int>> rows = inkRows(grey, strips[i].first, strips[i].second);
        if (!rowsAlign(previous, rows)) {
            const int middle = (strips[i - 1].second + strips[i].first) / 2;
            columns.append(QRect(QPoint(columnLeft, 0), QPoint(middle - 1, grey.height() - 1)));
            columnLeft = middle;
        }
        previous = rows;
    }
    columns.append(QRect(QPoint(columnLeft, 0), QPoint(grey.width() - 1, grey.height() - 1)));
    return columns;
}

} // namespace orvantix::platform
