/*
 * Checks the service that turns an image into text, first against a fake recognizer and then
 * against real Tesseract on rendered text. The fake tests fix how the best texts of the
 * observations are joined, when blanks at the ends are trimmed, and how a missing answer or a
 * recognizer error comes out as an Error. The real tests check exact output for one short line,
 * empty output for images without text, and close agreement for several lines across sizes and
 * themes. Every call goes through the shared service and is run to completion by the helper below.
 */
#include "results/TextRecognitionService.h"
#include "core/Error.h"
#include "fakes/FakeTextRecognizer.h"
#include "support/TaskRunner.h"
#include "support/TextImage.h"
#include "support/TextSimilarity.h"

#include <gtest/gtest.h>

using namespace orvantix;
using platform::TextObservation;
using test::FakeTextRecognizer;

namespace {

QString recognize(const QImage& image, bool trim = true)
{
    // Blocks until the service's task finishes and returns its text, or rethrows its error. Four
    // minutes leaves room for real recognition of a full-screen image.
    return test::runTask(TextRecognitionService::shared().recognizeText(image, trim), std::chrono::minutes(4));
}

// Installs a fake recognizer for one test and restores Tesseract after it.
class WithFakeRecognizer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake and the test share one State, so an answer set here is what the next call gets,
        // and every image the service passes on is recorded for the test to inspect.
        platform::TextRecognizer::setInstance(std::make_unique<FakeTextRecognizer>(fake));
    }
    void TearDown() override { platform::TextRecognizer::setInstance(nullptr); }

    std::shared_ptr<FakeTextRecognizer::State> fake = std::make_shared<FakeTextRecognizer::State>();
};

} // namespace

// --- Joining observations (fake recognizer) ---

TEST_F(WithFakeRecognizer, JoinsBestTextsWithOneBlankAndTrimsOnlyWhenAsked)
{
    struct Case {
        const char* name;
        QList<TextObservation> observations;
        QString trimmed;
        QString untrimmed;
    };
    // Untrimmed output puts one blank after every text, the last included, so three lines "Hello",
    // "big", "world" give "Hello big world ". Trimming removes blanks at both ends, the Unicode
    // ones too, but nothing inside, so an inner line break stays. No observations gives the empty
    // text either way.
    const QList<Case> cases = {
        {"three lines", FakeTextRecognizer::lines({"Hello", "big", "world"}), "Hello big world", "Hello big world "},
        {"one line", FakeTextRecognizer::lines({"Total: 42"}), "Total: 42", "Total: 42 "},
        {"no observations", {}, "", ""},
        {"line break inside a candidate stays", FakeTextRecognizer::lines({"first\nsecond", "third"}),
         "first\nsecond third", "first\nsecond third "},
        {"leading blanks go only when trimming", FakeTextRecognizer::lines({"  \tTotal", "due"}), "Total due",
         "  \tTotal due "},
        {"observation without a candidate is skipped", FakeTextRecognizer::lines({"a", std::nullopt, "b"}), "a b",
         "a b "},
        {"unicode blanks at the ends", FakeTextRecognizer::lines({"\u00a0x\u2029"}), "x", "\u00a0x\u2029 "},
    };
    const QImage image(4, 4, QImage::Format_RGB32);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets its answer once, and the two calls below both read that same answer.
        fake->answer = std::optional(c.observations);
        EXPECT_EQ(recognize(image, true), c.trimmed);
        EXPECT_EQ(recognize(image, false), c.untrimmed);
    }
    // There are two calls per case, so the seven cases make fourteen images, and the image reaches
    // the recognizer at its own size.
    EXPECT_EQ(fake->images.size(), 2 * cases.size());
    EXPECT_EQ(fake->images.front().size(), QSize(4, 4));
}

TEST_F(WithFakeRecognizer, NoResultIsTheMissingObservationsError)
{
    // An empty optional means no list at all, which is the error case; an empty list instead gives
    // the empty text.
    fake->answer = std::optional<QList<TextObservation>>();
    try {
        recognize(QImage(4, 4, QImage::Format_RGB32));
        FAIL() << "expected an error";
    } catch (const Error& error) {
        EXPECT_EQ(error.domain(), "TextRecognitionError");
        EXPECT_EQ(error.code(), -1);
        EXPECT_EQ(error.description(), "No text observations found.");
    }
}

TEST_F(WithFakeRecognizer, RecognizerErrorsPassThroughUnchanged)
{
    // The answer is an Error rather than observations, and its domain, code and description must
    // all come out as they went in.
    fake->answer = Error("orvantix.textrecognition", 3, "Text recognition failed.");
    try {
        recognize(QImage(4, 4, QImage::Format_RGB32));
        FAIL() << "expected an error";
    } catch (const Error& error) {
        EXPECT_EQ(error.domain(), "orvantix.textrecognition");
        EXPECT_EQ(error.code(), 3);
        EXPECT_EQ(error.description(), "Text recognition failed.");
    }
}

// --- Real recognition with Tesseract on rendered text ---

TEST(TextRecognitionService, ReadsASingleLineExactly)
{
    const QImage image = test::renderTextImage({900, 300}, {"Total: 42"}, {.pixelSize = 18});
    EXPECT_EQ(recognize(image, true), "Total: 42");
    EXPECT_EQ(recognize(image, false), "Total: 42 ");
}

TEST(TextRecognitionService, ImageWithoutTextGivesTheEmptyText)
{
    QImage white(900, 300, QImage::Format_RGB32);
    white.fill(Qt::white);
    // Without text there is nothing to join, so even the untrimmed call gets no trailing blank.
    EXPECT_EQ(recognize(white, true), "");
    EXPECT_EQ(recognize(white, false), "");

    // A dark window with a few non-text shapes.
    QImage shapes(640, 360, QImage::Format_RGB32);
    // The filled rectangle and the thin line have edges that could be misread as glyphs, and none
    // of them may produce text.
    shapes.fill(QColor(0x2b, 0x2b, 0x2b));
    QPainter painter(&shapes);
    painter.fillRect(40, 40, 200, 120, QColor(0x3c, 0x6e, 0xb4));
    painter.setPen(QPen(Qt::gray, 2));
    painter.drawLine(0, 250, 640, 250);
    painter.end();
    EXPECT_EQ(recognize(shapes, true), "");
}

TEST(TextRecognitionService, RecognisedTextMatchesRenderedTextClosely)
{
    const QStringList lines = {
        "Meeting with the design team on Thursday at 3 pm",
        "Please review the quarterly report before Friday.",
        "Order #4521 ships to 17 Elm Street, Springfield.",
        "Questions? Write to support@example.com any time.",
    };
    // Joining with one blank matches how the service joins lines, and the trimmed result has no
    // trailing blank.
    const QString expected = lines.join(' ');
    struct Case {
        const char* name;
        QSize size;
        test::TextImageStyle style;
    };
    // The cases vary text size, a dark background, a doubled image with a wider margin, and a
    // small block of text on a full-screen image.
    const QList<Case> cases = {
        {"body text on white", {900, 300}, {.pixelSize = 15}},
        {"small text", {900, 300}, {.pixelSize = 13}},
        {"dark theme", {900, 300}, {.pixelSize = 15, .dark = true}},
        {"scale 2 screen", {1800, 600}, {.pixelSize = 30, .margin = 24}},
        {"text in a corner of a full screen", {1920, 1080}, {.pixelSize = 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = recognize(test::renderTextImage(c.size, lines, c.style));
        // A similarity threshold is used instead of equality so that a few misread characters
        // still pass; on failure the text that was read is printed.
        EXPECT_GE(test::textSimilarity(text, expected), 0.97) << text.toStdString();
    }
}
