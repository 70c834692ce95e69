/*
 * Tests the onboarding page: its screen-recording permission row, its Start button and which texts
 * go through translation. SetUp installs a test::FakeScreenCaptureAccess as the platform instance
 * and keeps a raw pointer to it. Through that pointer the tests set the reported status, count
 * status checks and permission requests, and deliver an answer. openPage places a new page inside
 * a new window, so showing the window again makes the page check the status again. TearDown sets
 * the instance back to nullptr before the fixture's own teardown.
 */
#include "PageTestTools.h"
#include "fakes/FakeScreenCaptureAccess.h"
#include "settings/OnboardingView.h"
#include "settings/PermissionRow.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTranslator>
#include <QVBoxLayout>

using namespace orvantix;
using Status = platform::ScreenCaptureAccess::Status;

namespace {

// Puts every text through a table that marks it as translated.
class MarkingTranslator : public QTranslator {
public:
    QString translate(const char*, const char* source, const char*, int) const override
    {
        // Every source text comes back wrapped in « », so a text that went through translation,
        // such as "«Start»", can be told apart from one that did not.
        return QStringLiteral("«%1»").arg(QString::fromUtf8(source));
    }
    bool isEmpty() const override { return false; }
};

class OnboardingViewTest : public test::PageFixture {
protected:
    void SetUp() override
    {
        PageFixture::SetUp();
        auto fake = std::make_unique<test::FakeScreenCaptureAccess>();
        // The pointer is taken before ownership moves into setInstance, and it stays valid until
        // TearDown replaces the instance.
        access = fake.get();
        platform::ScreenCaptureAccess::setInstance(std::move(fake));
    }
    void TearDown() override
    {
        platform::ScreenCaptureAccess::setInstance(nullptr);
        PageFixture::TearDown();
    }

    // The page in a window of its own, as the onboarding window holds it.
    OnboardingView* openPage()
    {
        // Replacing the window destroys the previous window and the page it held, so each case
        // starts with a new page.
        window = std::make_unique<QWidget>();
        auto* page = new OnboardingView(window.get());
        (new QVBoxLayout(window.get()))->addWidget(page);
        window->resize(800, 600);
        window->show();
        return page;
    }

    test::FakeScreenCaptureAccess* access = nullptr;
    std::unique_ptr<QWidget> window;
};

TEST_F(OnboardingViewTest, TheRowShowsWhatTheSystemReportsWhenThePageComesOnScreen)
{
    struct Case {
        Status status;
        bool button;
        const char* note; // a word of the note, or none
    };
    const Case cases[] = {
        {Status::granted, false, nullptr},
        {Status::notYetAsked, true, "not been asked yet"},
        {Status::refused, true, "refused"},
        {Status::unavailable, true, "No desktop portal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.status));
        access->status = c.status;
        // The check count is reset so the next assertion sees only the check made when this page
        // came on screen.
        access->preflights = 0;
        OnboardingView* page = openPage();
        PermissionRow* row = page->permissionRow();
        // Exactly one status check happens when the page is shown.
        EXPECT_EQ(access->preflights, 1);
        EXPECT_EQ(page->screenRecordingStatus(), c.status);
        EXPECT_EQ(row->allowButton()->isVisible(), c.button);
        // The allowed mark and the Allow button are never visible together.
        EXPECT_EQ(row->allowedMark()->isVisible(), !c.button);
        EXPECT_EQ(row->noteLabel()->isVisible(), c.note != nullptr);
        if (c.note) {
            EXPECT_TRUE(row->noteLabel()->text().contains(QString::fromUtf8(c.note))) << row->noteLabel()->text().toStdString();
        }
    }
    // Showing the page, in any state, never asks for permission.
    EXPECT_EQ(access->requests, 0);
    EXPECT_FALSE(test::settingsFileExists());
}

TEST_F(OnboardingViewTest, AllowAsksOnlyWithoutAccessAndTheRowFollowsTheAnswer)
{
    OnboardingView* page = openPage();
    PermissionRow* row = page->permissionRow();
    QTest::mouseClick(row->allowButton(), Qt::LeftButton);
    EXPECT_EQ(access->requests, 1);

    // The desktop says no: the row says so and offers to ask again.
    access->answer(Status::refused);
    EXPECT_EQ(page->screenRecordingStatus(), Status::refused);
    EXPECT_TRUE(row->allowButton()->isVisible());
    EXPECT_TRUE(row->noteLabel()->text().contains(QStringLiteral("refused")));
    QTest::mouseClick(row->allowButton(), Qt::LeftButton);
    EXPECT_EQ(access->requests, 2) << "a refusal may be asked about again";

    // Then yes.
    access->answer(Status::granted);
    EXPECT_FALSE(row->allowButton()->isVisible());
    EXPECT_TRUE(row->allowedMark()->isVisible());
    EXPECT_FALSE(row->noteLabel()->isVisible());

    // Granted elsewhere while the row still offers "Allow": nothing is asked,
    // and the next showing tells.
    access->status = Status::notYetAsked;
    window->hide();
    window->show();
    ASSERT_TRUE(row->allowButton()->isVisible());
    access->status = Status::granted;
    QTest::mouseClick(row->allowButton(), Qt::LeftButton);
    // Allow checked the status first, found it granted and sent no request, while the row kept
    // showing Allow until the next showing.
    EXPECT_EQ(access->requests, 2);
    window->hide();
    window->show();
    EXPECT_FALSE(row->allowButton()->isVisible());
    EXPECT_TRUE(row->allowedMark()->isVisible());
}

TEST_F(OnboardingViewTest, StartClosesTheWindowAndKeepsThePage)
{
    // QPointer becomes null if the page is deleted, so it shows that Start hides the window
    // without destroying the page.
    QPointer<OnboardingView> page = openPage();
    QTest::mouseClick(page->startButton(), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(page.isNull());
    EXPECT_FALSE(test::settingsFileExists());
}

TEST_F(OnboardingViewTest, ThePermissionTextsStayEnglishWhileTheOthersAreTranslated)
{
    MarkingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    access->status = Status::notYetAsked;
    OnboardingView* page = openPage();
    // The translator is removed once the page is built, so the texts checked are the ones set at
    // construction.
    QCoreApplication::removeTranslator(&translator);

    EXPECT_EQ(page->titleLabel()->text(), QStringLiteral("«Welcome to Orvantix!»"));
    EXPECT_EQ(page->startButton()->text(), QStringLiteral("«Start»"));
    EXPECT_EQ(page->permissionRow()->allowButton()->text(), QStringLiteral("«Allow»"));
    // The permission row's title and description come back without « », so they did not go through
    // the translator.
    EXPECT_EQ(page->permissionRow()->titleLabel()->text(), QStringLiteral("Screen Recording Permission"));
    EXPECT_EQ(page->permissionRow()->descriptionLabel()->text(),
              QStringLiteral("Orvantix needs to capture your screen. You might need to restart the app after granting it."));
}

} // namespace
