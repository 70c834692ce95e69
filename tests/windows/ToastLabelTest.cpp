#include "QStringPrinter.h"
#include "support/AnimationClock.h"
#include "windows/ToastLabel.h"
#include "windows/ToolbarView.h"

#include <gtest/gtest.h>

using namespace orvantix;

namespace {

class ToastLabelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        toolbar.resize(600, 28);
        toolbar.show();
    }

    ToastLabel& label() { return *toolbar.popUpLabel(); }

    test::AnimationClock clock;
    QWidget window;
    ToolbarView toolbar{ViewCEvent::captureExplain, &window, 28};
};

} // namespace

TEST_F(ToastLabelTest, FadesInHoldsAndFadesOutAsTimed)
{
    // The pairs the program uses: its own commands, the answer time, errors.
    const struct {
        double duration;
        double delay;
    } cases[] = {{0.5, 0.5}, {1.0, 0.5}, {5.0, 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.duration << " / " << c.delay);
        const int fade = static_cast<int>(c.duration * 1000);
        const int hold = static_cast<int>(c.delay * 1000);

        toolbar.showToast(QStringLiteral("1.23 seconds"), c.duration, c.delay);
        EXPECT_EQ(label().text(), QStringLiteral("1.23 seconds"));
        EXPECT_EQ(label().opacity(), 0.0);
        EXPECT_TRUE(label().isToastRunning());

        clock.advanceBy(fade / 2);
        // Ease-out: past half way at half the time.
        EXPECT_GT(label().opacity(), 0.6);
        EXPECT_LT(label().opacity(), 1.0);

        clock.advanceBy(fade / 2 + hold / 2);
        EXPECT_EQ(label().opacity(), 1.0);

        clock.advanceBy(hold / 2 + fade / 2);
        // Ease-in: still more than half there at half the time.
        EXPECT_GT(label().opacity(), 0.6);
        EXPECT_LT(label().opacity(), 1.0);

        clock.advanceBy(fade / 2 + 50);
        EXPECT_EQ(label().opacity(), 0.0);
        EXPECT_FALSE(label().isToastRunning());
    }
}

TEST_F(ToastLabelTest, NewToastReplacesTheRunningOneWithItsOwnTiming)
{
    toolbar.showToast(QStringLiteral("first"), 5.0, 0.5);
    clock.advanceBy(5200); // holding
    ASSERT_EQ(label().opacity(), 1.0);

    toolbar.showToast(QStringLiteral("second"), 0.5, 0.5);
    EXPECT_EQ(label().text(), QStringLiteral("second"));
    EXPECT_EQ(label().opacity(), 1.0);

    // The first toast would be fading out from 5500 on; the second holds.
    clock.advanceBy(800);
    EXPECT_EQ(label().opacity(), 1.0);
    clock.advanceBy(450);
    EXPECT_GT(label().opacity(), 0.0);
    EXPECT_LT(label().opacity(), 1.0);
    clock.advanceBy(300);
    EXPECT_EQ(label().opacity(), 0.0);
    EXPECT_FALSE(label().isToastRunning());

    // Nothing of the first toast comes back later.
    clock.advanceBy(6000);
    EXPECT_EQ(label().opacity(), 0.0);
    EXPECT_EQ(label().text(), QStringLiteral("second"));
}

TEST_F(ToastLabelTest, ToastShownDuringAFadeOutFadesInFromWhereItStood)
{
    toolbar.showToast(QStringLiteral("Image Copyed"), 0.5, 0.5);
    clock.advanceBy(1250); // half way out
    const double before = label().opacity();
    ASSERT_GT(before, 0.0);
    ASSERT_LT(before, 1.0);

    toolbar.showToast(QStringLiteral("125%"), 1.0, 0.5);
    EXPECT_EQ(label().opacity(), before);
    clock.advanceBy(500);
    EXPECT_GT(label().opacity(), before);
    clock.advanceBy(700);
    EXPECT_EQ(label().opacity(), 1.0);
}

TEST_F(ToastLabelTest, ALongMessageBreaksOnlyAtBlanksUnlessAWordIsWiderThanALine)
{
    // The missing-key message with the command that stores the key: a word
    // such as "secret-tool" or "--label=..." is never split at its hyphen.
    const QString message = QStringLiteral(
        "Follow the instructions at https://platform.openai.com/api-keys to get an API key. Then store it in your "
        "keyring with this command, which asks for the key: secret-tool store --label=\"Orvantix OpenAI key\" "
        "xdg:schema ai.kavreth.orvantix.ApiKey key openAIKey");
    label().showToast(message, 0.5, 0.5);
    const QFontMetricsF metrics(label().font());
    for (const int width : {160, 200, 240, 300, 380, 460, 600}) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        const QStringList lines = label().lines(width);
        ASSERT_GT(lines.size(), 1);
        // Read back line by line, the message continues after each line with
        // a blank, or inside a word that no line could hold.
        qsizetype at = 0;
        for (const QString& line : lines) {
            ASSERT_TRUE(QStringView(message).mid(at).startsWith(line)) << line.toStdString();
            EXPECT_LE(metrics.horizontalAdvance(line), width - ToastLabel::horizontalPadding * 2 + 0.5)
                << line.toStdString();
            at += line.size();
            if (at >= message.size())
                break;
            if (message.at(at) == QLatin1Char(' ')) {
                ++at;
                continue;
            }
            const qsizetype start = message.lastIndexOf(QLatin1Char(' '), at) + 1;
            qsizetype end = message.indexOf(QLatin1Char(' '), at);
            if (end < 0)
                end = message.size();
            EXPECT_GT(metrics.horizontalAdvance(message.mid(start, end - start)),
                      width - ToastLabel::horizontalPadding * 2)
                << "split inside \"" << message.mid(start, end - start).toStdString() << "\"";
        }
        EXPECT_EQ(at, message.size());
        if (width >= 240)
            EXPECT_TRUE(lines.filter(QStringLiteral("secret-tool")).size() == 1) << lines.join('|').toStdString();
    }
}
