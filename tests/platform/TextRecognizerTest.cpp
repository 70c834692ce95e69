/*
 * Checks the platform text recognizer in three layers: how a locale and the installed language
 * packs become a language string, how an input image is made into 8-bit grey on white within a
 * size limit, and full recognitions run through the shared recognizer instance. recognizeLines
 * runs one recognition task to the end and turns its observations into plain strings. The
 * end-to-end tests read back text rendered into images. They also check that recognitions started
 * together keep their own results, and that a failed recognition does not stop later ones.
 */
#include "core/Error.h"
#include "platform/TextRecognizer.h"
#include "support/TaskRunner.h"
#include "support/TextImage.h"

#include <gtest/gtest.h>

#include <vector>

using namespace orvantix;
using platform::TextObservation;
using platform::TextRecognizer;

namespace {

QStringList recognizeLines(const QImage& image)
{
    const auto observations = test::runTask(TextRecognizer::instance().recognize(image), std::chrono::minutes(4));
    EXPECT_TRUE(observations.has_value());
    QStringList lines;
    for (const TextObservation& observation : observations.value_or(QList<TextObservation>{}))
        lines.append(observation.topCandidate.value_or(QStringLiteral("<none>")));
    return lines;
}

} // namespace

// English always comes first. A second language is added only when the one for the locale's
// language and region is in the installed list. Chinese picks simplified or traditional from the
// region or script: zh_CN gives chi_sim, while TW, HK and Hant give chi_tra. zh_TW with only
// chi_sim installed falls back to plain "eng" and never to the other script.
TEST(RecognitionLanguages, EnglishPlusTheLocalesLanguageWhenInstalled)
{
    // "osd" is installed in every case but never appears in a result, and the list holds nothing
    // for ja_JP.
    const QStringList many = {"eng", "osd", "deu", "fra", "chi_sim", "chi_tra", "por"};
    struct Case {
        const char* locale;
        QStringList installed;
        const char* expected;
    };
    const QList<Case> cases = {
        {"C", many, "eng"},
        {"en_US", many, "eng"},
        {"en_GB", many, "eng"},
        {"de_DE", many, "eng+deu"},
        {"de_AT", many, "eng+deu"},
        {"de_DE", {"eng", "osd"}, "eng"},
        {"fr_CA", many, "eng+fra"},
        {"pt_BR", many, "eng+por"},
        {"zh_CN", many, "eng+chi_sim"},
        {"zh_TW", many, "eng+chi_tra"},
        {"zh_HK", many, "eng+chi_tra"},
        {"zh_Hant_CN", many, "eng+chi_tra"},
        {"zh_TW", {"eng", "chi_sim"}, "eng"},
        {"ja_JP", many, "eng"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(platform::recognitionLanguages(QLocale(QString::fromLatin1(c.locale)), c.installed), c.expected);
    }
}

TEST(RecognitionImage, GreyOnWhiteAndWithinTesseractsLimit)
{
    struct Case {
        QSize size;
        QSize expected;
    };
    // The aspect ratio is kept when one side exceeds 32767. For example, 40000x100 scales by
    // 32767/40000, giving a height of 81.9, which rounds to 82. 100x65534 halves to 50x32767. A
    // one-pixel height stays at 1 rather than rounding down to 0.
    const QList<Case> cases = {
        {{900, 300}, {900, 300}},
        {{32767, 10}, {32767, 10}},
        {{40000, 100}, {32767, 82}},
        {{100, 65534}, {50, 32767}},
        {{100000, 1}, {32767, 1}}, // never scaled to nothing
    };
    for (const Case& c : cases) {
        QImage image(c.size, QImage::Format_RGB32);
        image.fill(Qt::white);
        const QImage prepared = platform::recognitionImage(image);
        EXPECT_EQ(prepared.size(), c.expected) << c.size.width() << "x" << c.size.height();
        EXPECT_EQ(prepared.format(), QImage::Format_Grayscale8);
    }

    // Transparent pixels are paper, not ink.
    QImage transparent(10, 10, QImage::Format_ARGB32);
    // A fully transparent canvas with one opaque black pixel: the corner must come out white (255)
    // and the dot black (0).
    transparent.fill(Qt::transparent);
    transparent.setPixelColor(5, 5, Qt::black);
    const QImage prepared = platform::recognitionImage(transparent);
    EXPECT_EQ(qGray(prepared.pixel(0, 0)), 255);
    EXPECT_EQ(qGray(prepared.pixel(5, 5)), 0);
}

// Three words on separate lines must come back as three observations, top to bottom.
TEST(TesseractTextRecognizer, LinesInReadingOrder)
{
    const QImage image = test::renderTextImage({900, 300}, {"Hello", "big", "world"}, {.pixelSize = 20});
    EXPECT_EQ(recognizeLines(image), QStringList({"Hello", "big", "world"}));
}

TEST(TesseractTextRecognizer, ImageTooLargeForTesseractIsScaledDownAndRead)
{
    // At 40000 pixels wide this is over the limit, so the prepared image shrinks by about 0.82 and
    // the 30-pixel text is read at roughly 24.6 pixels.
    QImage wide(40000, 80, QImage::Format_RGB32);
    wide.fill(Qt::white);
    QPainter painter(&wide);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(30);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(20, 50, QStringLiteral("Total: 42"));
    painter.end();
    EXPECT_EQ(recognizeLines(wide), QStringList({"Total: 42"}));
}

TEST(TesseractTextRecognizer, ConcurrentRecognitionsEachGetTheirOwnText)
{
    const QStringList words = {"Alpha 101", "Bravo 202", "Charlie 303", "Delta 404", "Echo 505"};
    // All five tasks are created before any is awaited, so the recognitions can overlap. Each
    // result is then awaited in order and must hold only its own word.
    std::vector<QCoro::Task<std::optional<QList<TextObservation>>>> tasks;
    for (const QString& word : words)
        tasks.push_back(TextRecognizer::instance().recognize(test::renderTextImage({600, 100}, {word}, {.pixelSize = 24})));
    for (qsizetype i = 0; i < words.size(); ++i) {
        const auto observations = test::runTask(std::move(tasks[size_t(i)]), std::chrono::minutes(4));
        // ASSERT rather than EXPECT, so front() is never called on an empty or missing list.
        ASSERT_TRUE(observations && observations->size() == 1);
        EXPECT_EQ(observations->front().topCandidate, words[i]);
    }
}

TEST(TesseractTextRecognizer, ImageWithoutPixelsIsAnError)
{
    // A null QImage has no pixels; its task raises Error, which runTask passes on to the test.
    EXPECT_THROW(test::runTask(TextRecognizer::instance().recognize(QImage())), Error);
    // The workers go on working after a failure.
    EXPECT_EQ(recognizeLines(test::renderTextImage({400, 80}, {"Still here"}, {.pixelSize = 24})),
              QStringList({"Still here"}));
}
