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
        // A grey comment on the fill of a selection in a dark theme, fainter
        // than every other line.
        {"desktop/code-cpp-onedark-14-selected-unhinted.png", 0.03},
    };
    for (const Case& c : cases) {
        const test::ScreenCrop shown = crop(QString::fromLatin1(c.file));
        readings.push_back({shown.file, shown.truth, c.bound, TextRecognizer::instance().recognize(QImage(shown.file))});
    }
    expectRead(readings);
}

TEST(ScreenReading, TextRenderedAtTwiceTheScaleIsNotScaledUpAgain)
{
    // On a screen with a scale factor of 2, interface text of 12 to 14
    // pixels is drawn twice as large: it is read as it is, while the same
    // text at a scale of 1 is scaled up.
    struct Case {
        const char* file;
        int scale;
    };
    const QList<Case> cases = {
        {"desktop/app-view-menu-liberation-light-12-hidpi.png", 1},
        {"desktop/app-form-noto-light-13-hidpi.png", 1},
        {"desktop/web-nav-cantarell-13-hidpi.png", 1},
        {"desktop/code-js-vsdark-13-selected-hidpi.png", 1},
        {"desktop/app-view-menu-cantarell-dark-14-rgb.png", 2},
        {"desktop/web-nav-noto-14-rgb.png", 2},
    };
    for (const Case& c : cases) {
        const test::ScreenCrop shown = crop(QString::fromLatin1(c.file));
        EXPECT_EQ(platform::recognitionImage(QImage(shown.file)).scale, c.scale) << c.file;
    }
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

    // Text in a box lower than the depth of a plain background, such as a
    // selected row of a list, stands on the box's fill: both come out as
    // they would on a plain ground, the fill white rather than a grey block.
    {
        QImage list(360, 120, QImage::Format_RGB32);
        list.fill(QColor(0x25, 0x25, 0x25));
        QPainter painter(&list);
        painter.fillRect(2, 50, 356, 15, QColor(0x2a, 0x82, 0xda));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(6, 62, QStringLiteral("quarterly-report.odt"));
        painter.end();
        const QImage paper = platform::textOnPaper(list);
        for (int x = 200; x < 350; x += 5) {
            EXPECT_EQ(qGray(paper.pixel(x, 52)), 255) << x; // the fill beyond the text is paper
            EXPECT_EQ(qGray(paper.pixel(x, 30)), 255) << x; // and so is the ground around the box
        }
        int darkest = 255;
        for (int x = 6; x < 120; ++x)
            darkest = std::min(darkest, qGray(paper.pixel(x, 58)));
        EXPECT_LT(darkest, 64); // the text is ink
    }

    // A line far fainter than the others (a comment on a selection's fill in
    // a dark theme) is as dark on paper as they are.
    {
        QImage editor(420, 90, QImage::Format_RGB32);
        editor.fill(QColor(0x28, 0x2c, 0x34));
        QPainter painter(&editor);
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPixelSize(14);
        painter.setFont(font);
        painter.setPen(QColor(0xab, 0xb2, 0xbf));
        painter.drawText(8, 20, QStringLiteral("int total = 0;"));
        painter.fillRect(0, 30, 420, 22, QColor(0x3e, 0x44, 0x51));
        painter.setPen(QColor(0x5c, 0x63, 0x70));
        painter.drawText(8, 46, QStringLiteral("// Adds up the sizes of all files."));
        painter.setPen(QColor(0xab, 0xb2, 0xbf));
        painter.drawText(8, 76, QStringLiteral("return total;"));
        painter.end();
        const QImage paper = platform::textOnPaper(editor);
        auto darkestIn = [&](int top, int bottom) {
            int darkest = 255;
            for (int y = top; y < bottom; ++y) {
                for (int x = 0; x < paper.width(); ++x)
                    darkest = std::min(darkest, qGray(paper.pixel(x, y)));
            }
            return darkest;
        };
        EXPECT_LT(darkestIn(6, 24), 64);
        EXPECT_LT(darkestIn(34, 50), 64) << "the faint line is ink as dark as the others";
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

TEST(ScreenReading, TextInsideFramesAndBoxesIsRead)
{
    // A focused field, a default button, a selected row, a table's header:
    // their frames and fills joined the text into something the engine took
    // for a picture, and it dropped the line.
    struct Case {
        const char* file;
        const char* shown;
    };
    const QList<Case> cases = {
        {"app/form-light-13.png", "Full name: Maria Schmidt"},
        {"app/form-dark-13.png", "Full name: Maria Schmidt"},
        {"app/form-light-13.png", "Save"},
        {"app/dialog-light-13.png", "Save Don't Save Cancel"},
        {"app/dialog-dark-13.png", "Save Don't Save Cancel"},
        {"app/status-dark-13.png", "quarterly-report.odt budget-2024.ods"},
        {"app/files-light-11.png", "File Size Type Modified report.pdf"},
        {"app/invoices-light-11.png", "ID Customer Amount Status 1001"},
    };
    std::vector<std::pair<QString, QCoro::Task<std::optional<QList<TextObservation>>>>> readings;
    for (const Case& c : cases) {
        const test::ScreenCrop shown = crop(QString::fromLatin1(c.file));
        readings.emplace_back(shown.file, TextRecognizer::instance().recognize(QImage(shown.file)));
    }
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(readings[size_t(i)].first.toStdString());
        const QString text = joined(test::runTask(std::move(readings[size_t(i)].second), std::chrono::minutes(10)));
        // (Where the engine puts the blanks between words is not at stake.)
        auto solid = [](QString text) { return text.remove(QLatin1Char(' ')); };
        EXPECT_TRUE(solid(text).contains(solid(QString::fromLatin1(cases[i].shown)))) << "read: " << text.toStdString();
    }
}

TEST(ScreenReading, RulesAndBoxEdgesAreErasedAndLettersTouchingThemStay)
{
    // Text of capitals about 10 px high in boxes: a field's frame, a table's
    // grid, an underline that descenders cross, a separator; and letters on
    // their own, a bar and brackets among them, which must stay whole.
    QImage image(420, 200, QImage::Format_Grayscale8);
    image.fill(255);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(20, 30, QStringLiteral("Full name: [Maria] | ll"));
    painter.drawText(24, 70, QStringLiteral("typography"));
    painter.drawText(24, 130, QStringLiteral("Cell"));
    painter.drawText(124, 130, QStringLiteral("Value"));
    painter.end();
    const QImage letters = image.copy();
    auto line = [&](int x0, int y0, int x1, int y1, int grey) {
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x)
                image.scanLine(y)[x] = uchar(std::min<int>(image.scanLine(y)[x], grey));
        }
    };
    line(18, 50, 220, 50, 60);   // a field's frame: top, bottom, sides
    line(18, 78, 220, 78, 60);
    line(18, 50, 18, 78, 60);
    line(220, 50, 220, 78, 60);
    line(24, 73, 110, 73, 0);    // an underline the descenders of "typography" cross
    line(10, 105, 300, 106, 210); // a faint two-pixel separator
    line(10, 112, 300, 112, 120); // a table's grid
    line(10, 140, 300, 140, 120);
    line(10, 112, 10, 140, 120);
    line(110, 112, 110, 140, 120);
    line(300, 112, 300, 140, 120);

    QImage erased = image.copy();
    platform::eraseRules(erased, 10);
    auto nextToALetter = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if (letters.rect().contains(x + dx, y + dy) && letters.scanLine(y + dy)[x + dx] < 250)
                    return true;
            }
        }
        return false;
    };
    int leftOfRules = 0;
    int lettersLost = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool letter = letters.scanLine(y)[x] < 128;
            const bool rule = image.scanLine(y)[x] < 250 && letters.scanLine(y)[x] == 255;
            // (A rule's pixel beside a stroke that crosses it goes with the stroke.)
            if (rule && erased.scanLine(y)[x] < 250 && !nextToALetter(x, y))
                ++leftOfRules;
            if (letter && erased.scanLine(y)[x] >= 128)
                ++lettersLost;
        }
    }
    EXPECT_EQ(leftOfRules, 0);
    // Where the underline runs through a descender, the stroke stays whole.
    EXPECT_EQ(lettersLost, 0);
}
