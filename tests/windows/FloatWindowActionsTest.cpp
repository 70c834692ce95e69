// What a result window does with its capture and answer, each through its
// real entry (menu item, button, refinement menu): the clipboard, the
// preview file, the web chat page, sharing and the regeneration request.
#include "FloatWindowTestSupport.h"
#include "QStringPrinter.h"
#include "core/AppLog.h"
#include "core/NotificationCenter.h"
#include "core/Regeneration.h"
#include "support/TaskRunner.h"
#include "windows/CaptureImageView.h"
#include "windows/ResultView.h"
#include "windows/SharingPicker.h"
#include "windows/WebChat.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrlQuery>

#include <sys/stat.h>

using namespace orvantix;
using test::patternCapture;

namespace {

// Collects the log lines of one level while it exists.
class LogRecorder {
public:
    // The sink captures this, so the destructor must clear it before the recorder goes; lines of
    // any other level are dropped. A second recorder alive at the same time would replace this
    // sink.
    explicit LogRecorder(AppLog::Level level)
    {
        // Matching on the level alone keeps the lines in the order they were logged, so a test can
        // compare the whole list.
        appLog().setSink([this, level](AppLog::Level l, const QString& line) {
            if (l == level)
                lines << line;
        });
    }
    ~LogRecorder() { appLog().setSink({}); }
    QStringList lines;
};

// Records every regeneration notification posted while it exists.
class RegenerationRecorder {
public:
    // One observer is added per event in reCaptureEvents(), all keyed on m_context, so a post of
    // any of those events adds exactly one entry to posted.
    RegenerationRecorder()
    {
        for (ViewCEvent event : reCaptureEvents()) {
            NotificationCenter::defaultCenter().addObserver(rawValue(event), &m_context,
                                                            [this](const Notification& n) { posted.push_back(n); });
        }
    }
    // Removing by context drops every observer added in the constructor at once, so a post after
    // the recorder is gone reaches no dangling this.
    ~RegenerationRecorder() { NotificationCenter::defaultCenter().removeObservers(&m_context); }
    std::vector<Notification> posted;

private:
    // Serves only as the observer key for the notification centre; no signal or child object uses
    // it.
    QObject m_context;
};

// Both sides of the image checks are brought to one pixel format, so a comparison fails only on
// pixels, not on the format the clipboard hands back.
QImage clipboardImage()
{
    return QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
}

// lstat reports a symbolic link itself rather than its target. Masking with 07777 keeps the
// permission and special bits and drops the file-type bits, so a regular file with owner read and
// write gives 0600.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
    return info.st_mode & 07777;
}

// Every call builds the same user details, so two contexts built from the same application compare
// equal, which the prompt check in the regeneration test relies on.
PromptContext contextFor(std::optional<ApplicationInfo> app)
{
    return PromptContext{std::move(app), UserInfo{QStringLiteral("de"), QStringLiteral("AT")}, QStringLiteral("female"),
                         std::nullopt};
}

// Opens the refinement menu with the more-options button and chooses `title`.
bool chooseRefinement(FloatWindow& window, const QString& title)
{
    // Each step short-circuits: no menu, a menu not visible within 2000 ms, or no item with that
    // title all give false.
    window.toolbarView()->moreOptionsButton()->click();
    QMenu* menu = window.toolbarView()->refinementMenu();
    return menu && QTest::qWaitFor([&] { return menu->isVisible(); }, 2000) && test::clickMenuItem(*menu, title);
}

class FloatWindowActionsTest : public test::FloatWindowFixture {
protected:
    // A 300 by 200 pattern, so a changed or scaled image shows up in the pixel comparisons.
    const QImage image = patternCapture(300, 200);
};

} // namespace

TEST_F(FloatWindowActionsTest, MenuCopiesTheImageAndTheRecognisedText)
{
    auto window = makeWindow(ViewCEvent::captureExplain, image);
    window->setOcrText(QStringLiteral("Line one\nLine two"));

    ASSERT_TRUE(test::chooseFromContextMenu(*window, QStringLiteral("Copy Image")));
    EXPECT_EQ(clipboardImage(), image);
    EXPECT_EQ(toastText(*window), QStringLiteral("Image Copyed"));

    ASSERT_TRUE(test::chooseFromContextMenu(*window, QStringLiteral("Copy OCR Text")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Line one\nLine two"));
    // A null clipboard image shows that copying the text replaced the image copied before.
    EXPECT_TRUE(QGuiApplication::clipboard()->image().isNull());
    EXPECT_EQ(toastText(*window), QStringLiteral("Image OCR Text Copyed"));

    // Empty text is copied too: nothing stale stays on the clipboard.
    window->setOcrText(QString());
    ASSERT_TRUE(test::chooseFromContextMenu(*window, QStringLiteral("Copy OCR Text")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
}

TEST_F(FloatWindowActionsTest, OpenWithPreviewWritesAPrivatePngAndOpensIt)
{
    auto window = makeWindow(ViewCEvent::captureExplain, image);
    // The file name's stamp has only whole seconds, so the lower bound is moved back a second.
    // Taken at 12:00:00.700, the name says 12:00:00, which would fall before an unshifted bound.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
    ASSERT_TRUE(test::chooseFromContextMenu(*window, QStringLiteral("Open in Image Viewer")));
    const QDateTime after = QDateTime::currentDateTime();

    ASSERT_EQ(opener->files.size(), 1);
    const QFileInfo file(opener->files[0]);
    // The preview goes into a subfolder of the fixture's runtime folder, not into a shared
    // temporary folder.
    EXPECT_EQ(file.absolutePath(), runtime.path() + QStringLiteral("/orvantix"));
    const auto match = QRegularExpression(QStringLiteral("^orvantix_image_(\\d{14})\\.png$")).match(file.fileName());
    ASSERT_TRUE(match.hasMatch()) << file.fileName().toStdString();
    const QDateTime stamp = QDateTime::fromString(match.captured(1), QStringLiteral("yyyyMMddHHmmss"));
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    // Only the owner may read or write the preview.
    EXPECT_EQ(modeOf(file.filePath()), 0600u);
    EXPECT_EQ(QImage(file.filePath()).convertToFormat(QImage::Format_RGB32), image);
    // A preview written without error shows no toast.
    EXPECT_FALSE(toastRunning(*window));
}

TEST_F(FloatWindowActionsTest, PreviewThatCannotBeWrittenIsLoggedAndNothingOpens)
{
    // The private folder's name is taken by a file.
    QFile blocker(runtime.path() + QStringLiteral("/orvantix"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto window = makeWindow(ViewCEvent::captureExplain, image);
    LogRecorder errors(AppLog::Level::error);
    ASSERT_TRUE(test::chooseFromContextMenu(*window, QStringLiteral("Open in Image Viewer")));
    // Exactly one error is logged, and the opener receives nothing.
    ASSERT_EQ(errors.lines.size(), 1);
    EXPECT_TRUE(errors.lines[0].startsWith(QStringLiteral("Failed to write image to temporary file: ")))
        << errors.lines[0].toStdString();
    EXPECT_TRUE(opener->files.isEmpty());
}

TEST_F(FloatWindowActionsTest, ChatWithLinkCopiesTheImageAndOpensTheStoredModelsChatPage)
{
    const struct {
        const char* name;
        const char* model; // nullptr: unset
        const char* chatSite;
        const char* page; // nullptr: nothing opens
    } cases[] = {
        {"unset", nullptr, nullptr, "https://chatgpt.com/?model=gpt-4o"},
        {"gpt-4-turbo", "gpt-4-turbo", nullptr, "https://chatgpt.com/?model=gpt-4"},
        {"deepseek", "deepseek-chat", nullptr, "https://chatgpt.com/"},
        {"gemini", "gemini-1.5-flash", nullptr, "https://gemini.google.com/app"},
        {"own chat site", "gpt-4o", "http://127.0.0.1:8080", "http://127.0.0.1:8080/?model=gpt-4o"},
        {"chat site not an address", "gpt-4o", "chat site", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets or removes both settings, so no value from an earlier case leaks into the
        // next.
        if (c.model)
            sharedDefaults().setValue(SettingsKey::modelName, QString::fromUtf8(c.model));
        else
            sharedDefaults().remove(SettingsKey::modelName);
        if (c.chatSite)
            sharedDefaults().setValue(WebChatSetting::chatSite, QString::fromUtf8(c.chatSite));
        else
            sharedDefaults().remove(WebChatSetting::chatSite);
        opener->urls.clear();
        // The stale text makes the image check prove that this round copied the image.
        QGuiApplication::clipboard()->setText(QStringLiteral("stale"));
        auto window = makeWindow(ViewCEvent::captureRephrase, image);

        ASSERT_TRUE(test::chooseFromContextMenu(*window, QStringLiteral("Chat With link")));
        EXPECT_EQ(clipboardImage(), image);
        EXPECT_EQ(toastText(*window), QStringLiteral("Image Copyed and will open link"));
        // The last case shows that a chat site which is not an address still copies the image and
        // shows the toast, but opens no page.
        if (c.page)
            EXPECT_EQ(opener->urls, QList<QUrl>{QUrl(QString::fromUtf8(c.page))});
        else
            EXPECT_TRUE(opener->urls.isEmpty());
    }

    // The refinement menu's first item does the same.
    sharedDefaults().remove(WebChatSetting::chatSite);
    opener->urls.clear();
    QGuiApplication::clipboard()->clear();
    // A summary window, to show the refinement entry works outside the rephrase scene used above.
    auto window = makeWindow(ViewCEvent::captureSummary, image);
    ASSERT_TRUE(chooseRefinement(*window, QStringLiteral("Chat with link")));
    EXPECT_EQ(clipboardImage(), image);
    EXPECT_EQ(opener->urls, QList<QUrl>{QUrl(QStringLiteral("https://chatgpt.com/?model=gpt-4o"))});
}

TEST_F(FloatWindowActionsTest, ShareOffersCopyMailAndSaveOfTheMarkdown)
{
    auto window = makeWindow(ViewCEvent::captureExplain, image);
    // The answer mixes characters with meaning in a mail address, such as ampersand, percent,
    // equals, plus, hash, question mark, a carriage return and non-ASCII letters, so the body
    // check proves they survive encoding.
    const QString markdown = QStringLiteral("# Tea & biscuits\n\n100% *fine* = a+b #1 ?x=y\r\nGrüße");
    window->resultView()->setAccumulatedMarkdown(markdown);

    // Called again before each item, because each item is chosen from a freshly shown picker; it
    // gives nullptr if the picker is missing or not visible within 2000 ms.
    const auto share = [&]() -> SharingPicker* {
        window->toolbarView()->shareButton()->click();
        SharingPicker* picker = window->sharingPicker();
        return picker && QTest::qWaitFor([&] { return picker->isVisible(); }, 2000) ? picker : nullptr;
    };
    SharingPicker* picker = share();
    ASSERT_NE(picker, nullptr);
    QStringList items;
    for (const QAction* action : picker->actions())
        items << action->text();
    // The order is checked too, not only the set of items.
    EXPECT_EQ(items, (QStringList{"Copy", "Save as File…", "Send by E-mail"}));

    ASSERT_TRUE(test::clickMenuItem(*picker, QStringLiteral("Copy")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), markdown);

    // The whole answer is the message's body, whatever it holds.
    ASSERT_TRUE(test::clickMenuItem(*share(), QStringLiteral("Send by E-mail")));
    ASSERT_EQ(opener->urls.size(), 1);
    const QUrl mail = opener->urls[0];
    EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
    // An empty path means the message names no recipient.
    EXPECT_EQ(mail.path(), QString());
    const QUrlQuery query(mail);
    // The body is the only query item, so no subject or other field is added.
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), 1);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), markdown);

    // Saving writes the answer as it was when the picker opened.
    ASSERT_TRUE(test::clickMenuItem(*share(), QStringLiteral("Save as File…")));
    QFileDialog* dialog = picker->saveDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->isVisible(); }, 2000));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(QFileInfo(dialog->selectedFiles().value(0)).fileName(), QStringLiteral("Answer.md"));
    // Text appended after the dialog opened must not reach the file, so the saved content equals
    // the original markdown.
    window->resultView()->appendToAccumulatedMarkdown(u"\n\nmore");
    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/tea.md");
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->accept(); // as the dialog's Save button does
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), markdown);
    EXPECT_FALSE(toastRunning(*window));
}

TEST_F(FloatWindowActionsTest, SaveThatFailsIsShownAsAnErrorToast)
{
    auto window = makeWindow(ViewCEvent::captureExplain, image);
    window->resultView()->setAccumulatedMarkdown(QStringLiteral("answer"));
    window->toolbarView()->shareButton()->click();
    SharingPicker* picker = window->sharingPicker();
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->isVisible(); }, 2000));
    ASSERT_TRUE(test::clickMenuItem(*picker, QStringLiteral("Save as File…")));
    QFileDialog* dialog = picker->saveDialog();
    ASSERT_NE(dialog, nullptr);

    QTemporaryDir folder;
    // Created after the dialog opened, so it catches only what the failed save logs.
    LogRecorder errors(AppLog::Level::error);
    // The parent folder does not exist, so the write fails.
    dialog->selectFile(folder.path() + QStringLiteral("/missing/answer.md"));
    static_cast<QDialog*>(dialog)->accept(); // as the dialog's Save button does
    EXPECT_EQ(errors.lines.size(), 1);
    EXPECT_TRUE(toastText(*window).startsWith(QStringLiteral("Could not save the answer: ")))
        << toastText(*window).toStdString();
    // An error toast fades in over five seconds.
    clock.advanceBy(2500);
    EXPECT_GT(window->toolbarView()->popUpLabel()->opacity(), 0.2);
    EXPECT_LT(window->toolbarView()->popUpLabel()->opacity(), 0.8);
    // The save does not create missing folders.
    EXPECT_FALSE(QFileInfo::exists(folder.path() + QStringLiteral("/missing")));
}

TEST_F(FloatWindowActionsTest, RegenerateButtonAndRefinementsPostTheScenesRequestNamingTheWindow)
{
    // Each capture scene is paired with the notification name its regeneration request must carry.
    const struct {
        ViewCEvent scene;
        const char* name;
    } scenes[] = {
        {ViewCEvent::captureExplain, "reCaptureExplain"}, {ViewCEvent::captureSummary, "reCaptureSummary"},
        {ViewCEvent::captureRephrase, "reCaptureRephrase"}, {ViewCEvent::captureTranslate, "reCaptureTranslate"},
        {ViewCEvent::captureChat, "reCaptureChat"}, {ViewCEvent::capturePrompt, "reCapturePrompt"},
    };
    // One recorder serves every round and is emptied at the start of each round.
    RegenerationRecorder recorder;
    const ApplicationInfo app{QStringLiteral("firefox"), QStringLiteral("Article — Mozilla Firefox")};
    for (const auto& s : scenes) {
        SCOPED_TRACE(s.name);
        recorder.posted.clear();
        auto window = makeWindow(s.scene, image);
        window->setOcrText(QStringLiteral("recognised"));
        window->setModelName(QStringLiteral("qwen-plus"));
        window->setPromptCtx(contextFor(app));
        // The window is fully set up first (text, model and context), since without a context the
        // button only logs.
        window->toolbarView()->regenerateButton()->click();

        ASSERT_EQ(recorder.posted.size(), 1u);
        const Notification& posted = recorder.posted[0];
        EXPECT_EQ(posted.name, QLatin1String(s.name));
        ASSERT_TRUE(posted.userInfo);
        QStringList keys = posted.userInfo->keys();
        keys.sort();
        // The keys are sorted so the check ignores the order in which the user info stores them.
        EXPECT_EQ(keys, (QStringList{"appInfo", "cgImage", "chooseInfo", "modelName", "ocrText", "prompt", "window"}));
        EXPECT_EQ(posted.userInfo->value(RegenerationKey::prompt).value<PromptContext>(), contextFor(app));

        const auto request = parseRegeneration(posted);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->window, window.get());
        // With no refinement chosen, the hint's last field is empty.
        EXPECT_EQ(request->hint, (HintInfo{"qwen-plus", "recognised", ""}));
        EXPECT_EQ(request->appInfo, app);
        EXPECT_EQ(request->image.convertToFormat(QImage::Format_RGB32), image);
    }

    // A refinement sends its title as shown; a context without application
    // information names the system's.
    recorder.posted.clear();
    auto window = makeWindow(ViewCEvent::captureSummary, image);
    window->setPromptCtx(contextFor(std::nullopt));
    ASSERT_TRUE(chooseRefinement(*window, QStringLiteral("make summary shorter")));
    ASSERT_EQ(recorder.posted.size(), 1u);
    const auto request = parseRegeneration(recorder.posted[0]);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->hint.choose, QStringLiteral("make summary shorter"));
    // Without application details in the context, the request falls back to this fixed application
    // name and an empty title.
    EXPECT_EQ(request->appInfo, (ApplicationInfo{QStringLiteral("SystemUIServer"), QString()}));
    EXPECT_EQ(request->window, window.get());
}

TEST_F(FloatWindowActionsTest, RegenerateBeforeTheFirstRequestOnlyLogs)
{
    RegenerationRecorder recorder;
    LogRecorder errors(AppLog::Level::error);
    // The text is still being recognised: no context yet.
    auto window = makeWindow(ViewCEvent::captureExplain, image);
    // Before a context is set, both the button and a refinement log one error each and post
    // nothing.
    window->toolbarView()->regenerateButton()->click();
    ASSERT_TRUE(chooseRefinement(*window, QStringLiteral("make explanation more in-depth")));
    // A TODO window has nothing to regenerate.
    auto todo = makeWindow(ViewCEvent::captureTODO, image);
    todo->setPromptCtx(contextFor(std::nullopt));
    todo->handleRegenerateButton();

    EXPECT_TRUE(recorder.posted.empty());
    EXPECT_EQ(errors.lines, (QStringList{"eventtype error", "eventtype error", "eventtype error"}));
}
