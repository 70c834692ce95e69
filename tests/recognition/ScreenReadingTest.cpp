// Real screens read as they are shown: crops of the screen corpus
// (bench/screens) and small drawn screens, through the program's recognizer.
#include "recognition/TextRecognizer.h"
#include "support/ScreenCorpus.h"
#include "support/TaskRunner.h"
#include "support/TextImage.h"
#include "windows/QStringPrinter.h"

#include <QLocale>
#include <QPainter>
#include <gtest/gtest.h>

using namespace orvantix;
using platform::TextObservation;
using platform::TextRecognizer;

namespace {

const QString corpusFolder = QStringLiteral(ORVANTIX_SCREENS_DIR);

test::ScreenCrop crop(const QString& file)
{
    static const QList<test::ScreenCrop> corpus = test::loadScreenCorpus(corpusFolder);
    for (const test::ScreenCrop& crop : corpus) {
        if (crop.file.endsWith(QLatin1Char('/') + file))
            return crop;
    }
    ADD_FAILURE() << "no crop " << file.toStdString() << " in " << corpusFolder.toStdString();
    return {};
}

// The text the capture task gets: the lines joined by blanks.
QString joined(const std::optional<QList<TextObservation>>& observations)
{
    QStringList texts;
    for (const TextObservation& observation : observations.value_or(QList<TextObservation>{})) {
        if (observation.topCandidate)
            texts.append(*observation.topCandidate);
    }
    return texts.join(QLatin1Char(' ')).simplified();
}

struct Reading {
    QString name;
    QString truth;
    double bound;
    QCoro::Task<std::optional<QList<TextObservation>>> task;
};

// Reads every case at once (the workers share them out) and checks each
// against its truth.
void expectRead(std::vector<Reading>& readings)
{
    for (Reading& reading : readings) {
        SCOPED_TRACE(reading.name.toStdString());
        const QString text = joined(test::runTask(std::move(reading.task), std::chrono::minutes(10)));
        EXPECT_FALSE(text.isEmpty());
        EXPECT_LE(test::characterErrorRate(text, reading.truth), reading.bound)
            << "read:  " << text.toStdString() << "\nshown: " << reading.truth.simplified().toStdString();
    }
}

// `lines` in `family` at `pixels`, in `ink` on `ground`.
QImage drawn(const QStringList& lines, const QString& family, int pixels, QColor ink, QColor ground)
{
    QFont font(family);
    font.setPixelSize(pixels);
    const QFontMetrics metrics(font);
    int width = 0;
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    const int step = pixels * 3 / 2;
    QImage image(width + 2 * pixels, step * int(lines.size()) + pixels, QImage::Format_RGB32);
    image.fill(ground);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(ink);
    for (qsizetype i = 0; i < lines.size(); ++i)
        painter.drawText(pixels, pixels + metrics.ascent() + step * int(i), lines[i]);
    return image;
}

} // namespace

TEST(ScreenReading, TablesAndAlignedOutputAreReadRowByRow)
{
    // Read column by column, each of these has an error rate of 0.5 or more.
    // Those under 14 px are scaled up before reading, which must not change
    // the order either.
    struct Case {
        const char* file;
        double bound;
    };
    const QList<Case> cases = {
        {"terminal/df-inconsolata-13-solarized.png", 0.05},
        {"terminal/ls-l-noto-11-light.png", 0.03},
        {"terminal/lscpu-jetbrains-13-tango.png", 0.03},
        {"terminal/dpkg-liberation-13-light.png", 0.03},
        {"terminal/git-log-noto-14-tango.png", 0.03},
        {"terminal/ls-C-liberation-12-tango.png", 0.06},
        {"terminal/ps-dejavu-12-light.png", 0.05},
        {"app/files-dark-13.png", 0.05},
        {"app/invoices-dark-13.png", 0.03},
        {"app/file-menu-light-13.png", 0.1},
        {"web/table-0-15.png", 0.05},
        {"web/table-1-15.png", 0.06},
    };
    std::vector<Reading> readings;
    for (const Case& c : cases) {
        const test::ScreenCrop shown = crop(QString::fromLatin1(c.file));
        readings.push_back({shown.file, shown.truth, c.bound, TextRecognizer::instance().recognize(QImage(shown.file))});
    }
    expectRead(readings);
}

TEST(ScreenReading, ASparseMonospaceTableIsReadAtEverySize)
{
    // Wide gaps and few letters: a layout analysis that looks for blocks of
    // text finds none here.
    const QStringList table = {"Name        Value", "alpha       1", "beta        2"};
    std::vector<Reading> readings;
    for (const int pixels : {14, 20, 32}) {
        readings.push_back({QStringLiteral("%1 px").arg(pixels), table.join(QLatin1Char(' ')), 0.0,
                            TextRecognizer::instance().recognize(test::renderFittedTextImage(
                                table, {.pixelSize = pixels, .family = QStringLiteral("DejaVu Sans Mono")}))});
    }
    expectRead(readings);
}

TEST(ScreenReading, ProseSetInColumnsSideBySideIsReadColumnByColumn)
{
    // Lines of two sizes side by side never share rows: read across, each
    // screen line would mix the two texts.
    const QStringList left = {"The quarterly report is due on Friday;", "please send your figures by Thursday",
                              "noon. Meeting notes: budget approved,", "hiring freeze lifted, new office opens",
                              "in March. Order #4521 ships to 17 Elm", "Street, Springfield, on 14 May 2024."};
    const QStringList right = {"Questions about the invoice? Write", "to billing@example.com or call",
                               "+1 555 0100 before 9:30 am on", "Friday. Your order of 250 items",
                               "ships within 7 days."};
    const QImage leftColumn = test::renderFittedTextImage(left, {.pixelSize = 14});
    const QImage rightColumn = test::renderFittedTextImage(right, {.pixelSize = 17, .family = "DejaVu Serif"});
    QImage page(leftColumn.width() + 40 + rightColumn.width(), std::max(leftColumn.height(), rightColumn.height()),
                QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.drawImage(0, 0, leftColumn);
    painter.drawImage(leftColumn.width() + 40, 0, rightColumn);
    painter.end();
    std::vector<Reading> readings;
    readings.push_back({QStringLiteral("two columns"), (left + right).join(QLatin1Char(' ')), 0.02,
                        TextRecognizer::instance().recognize(page)});
    expectRead(readings);
}

TEST(ScreenReading, TextIsReadWhateverItsColoursAndContrast)
{
    // Text and ground of the same brightness in different hues vanish when the
    // picture is turned grey by brightness; light text on dark ground, faint
    // line numbers beside bright code and dark themes are read as well.
    const QStringList heading = {"Release notes for version 3.1"};
    std::vector<Reading> readings;
    struct Drawn {
        const char* name;
        QColor ink;
        QColor ground;
        int pixels;
    };
    const QList<Drawn> drawnCases = {
        {"red on green of the same brightness", QColor(220, 40, 40), QColor(0, 140, 100), 24},
        {"blue on orange of the same brightness", QColor(40, 90, 255), QColor(200, 110, 0), 18},
        {"grey #888 on #222", QColor(0x88, 0x88, 0x88), QColor(0x22, 0x22, 0x22), 14},
        {"faint grey on grey", QColor(0x5a, 0x5a, 0x5a), QColor(0x3a, 0x3a, 0x3a), 16},
    };
    for (const Drawn& d : drawnCases) {
        readings.push_back({QString::fromLatin1(d.name), heading.join(QLatin1Char(' ')), 0.0,
                            TextRecognizer::instance().recognize(drawn(heading, QStringLiteral("DejaVu Sans"), d.pixels,
                                                                       d.ink, d.ground))});
    }
    struct Case {
        const char* file;
        double bound;
    };
    const QList<Case> cases = {
        {"contrast/gradient-1-14.png", 0.02},       // dark text on an orange gradient
        {"code/py-vsdark-14-numbered.png", 0.02},   // grey line numbers in a dark theme
        {"code/cpp-solarlight-12-numbered.png", 0.05},
        {"web/band-0-24.png", 0.02},                // a heading on a light-blue band
        {"web/breadcrumb-0-14.png", 0.02},          // white on a green bar
    };
    for (const Case& c : cases) {
        const test::ScreenCrop shown = crop(QString::fromLatin1(c.file));
        readings.push_back({shown.file, shown.truth, c.bound, TextRecognizer::instance().recognize(QImage(shown.file))});
    }
    expectRead(readings);
}

TEST(ScreenReading, TextOnPaperIsDarkOnWhiteWhateverTheColours)
{
    struct Case {
        const char* name;
        QColor ink;
        QColor ground;
    };
    const QList<Case> cases = {
        {"black on white", Qt::black, Qt::white},
        {"white on black", Qt::white, Qt::black},
        {"same brightness, other hue", QColor(220, 40, 40), QColor(0, 140, 100)},
        {"faint light on dark", QColor(0x5a, 0x5a, 0x5a), QColor(0x3a, 0x3a, 0x3a)},
        {"white on blue", Qt::white, QColor(0x0d, 0x6e, 0xfd)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = drawn({"Hello"}, QStringLiteral("DejaVu Sans"), 40, c.ink, c.ground);
        const QImage paper = platform::textOnPaper(image);
        ASSERT_EQ(paper.format(), QImage::Format_Grayscale8);
        ASSERT_EQ(paper.size(), image.size());
        int darkest = 255;
        int inkPixels = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const int value = qGray(paper.pixel(x, y));
                darkest = std::min(darkest, value);
                if (image.pixelColor(x, y) == c.ground) {
                    EXPECT_GE(value, 200) << x << "," << y; // the ground is paper
                } else if (image.pixelColor(x, y) == c.ink) {
                    ++inkPixels;
                    EXPECT_LT(value, 64) << x << "," << y; // the ink is dark
                }
            }
        }
        EXPECT_GT(inkPixels, 100);
        EXPECT_EQ(darkest, 0);
    }

    // A ground graded from one side to the other stays paper.
    QImage graded(400, 60, QImage::Format_RGB32);
    for (int x = 0; x < graded.width(); ++x) {
        for (int y = 0; y < graded.height(); ++y)
            graded.setPixelColor(x, y, QColor(250 - x / 3, 210 - x / 4, 120 + x / 4));
    }
    const QImage paper = platform::textOnPaper(graded);
    for (int x = 0; x < graded.width(); x += 7)
        EXPECT_EQ(qGray(paper.pixel(x, 30)), 255) << x;
}
