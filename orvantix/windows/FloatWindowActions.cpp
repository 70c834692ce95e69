// What a result window does with its capture and its answer: copy, share,
// open in the image viewer, chat on the web, regenerate, save a TODO item
// and close.
#include "FloatWindow.h"

#include "CaptureImageView.h"
#include "PreviewImage.h"
#include "ResultView.h"
#include "SharingPicker.h"
#include "ToolbarView.h"
#include "WebChat.h"
#include "core/AppLog.h"
#include "core/Error.h"
#include "core/NotificationCenter.h"
#include "core/Regeneration.h"
#include "platform/opener/DesktopOpener.h"
#include "todo/editor/TODOEventView.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QPushButton>

namespace orvantix {

namespace {

void putOnClipboard(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

void putOnClipboard(const QImage& image)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setImage(image);
}

} // namespace

// Without a delegate nothing happens and the window stays open.
void FloatWindow::closeWindow()
{
    if (FloatDelegate* delegate = floatDelegate())
        delegate->closeFloatWindow(this);
}

// Ignoring the event keeps the system from closing the window itself. With no delegate, a close
// request does nothing.
void FloatWindow::closeEvent(QCloseEvent* event)
{
    // Closing goes through the owner, which fades the window out.
    event->ignore();
    closeWindow();
}

void FloatWindow::eventAction()
{
    if (m_todoEventView) {
        saveTODO(false);
        return;
    }
    putOnClipboard(m_resultView->accumulatedMarkdown());
    closeWindow();
}

void FloatWindow::openTODOAction()
{
    if (m_todoEventView)
        saveTODO(true);
}

// The callback may run after the window is gone, so it holds a guarded pointer rather than `this`.
// The link is still opened in that case, and only the close is skipped.
void FloatWindow::saveTODO(bool openInApp)
{
    const QPointer<FloatWindow> self(this);
    m_todoEventView->saveEvent([self, openInApp](bool success, std::optional<QUrl> link) {
        // A failed save has shown its alert; the window stays for another try.
        if (!success || !link || link->isEmpty())
            return;
        if (openInApp) {
            appLog().info(QStringLiteral("url = ") + link->toString());
            platform::DesktopOpener::instance().openUrl(*link);
        }
        if (self)
            self->closeWindow();
    });
}

// The two buttons are always switched together.
void FloatWindow::setActionButtonsEnabled(bool enabled)
{
    m_toolbarView->actionButton()->setEnabled(enabled);
    m_toolbarView->openTODOButton()->setEnabled(enabled);
}

// Nothing is copied, and no toast is shown, when the view holds no image.
void FloatWindow::copyImage()
{
    if (!m_imageView->hasImage())
        return;
    putOnClipboard(m_imageView->image());
    showToast(tr("Image Copyed"), commandToastDuration, commandToastHold);
}

void FloatWindow::copyOCRText()
{
    putOnClipboard(m_ocrText);
    showToast(tr("Image OCR Text Copyed"), commandToastDuration, commandToastHold);
}

// Encodes the shown image, writes it to the private runtime folder and hands the file to the
// desktop's default application. Every failure here is only logged, with no toast.
void FloatWindow::openWithPreview()
{
    if (!m_imageView->hasImage())
        return;
    const auto png = pngData(m_imageView->image());
    if (!png)
        return;
    QString path;
    // `writePreviewImage` reports failure by throwing `Error`, not through its return value.
    try {
        path = writePreviewImage(*png, QDateTime::currentDateTime());
    } catch (const Error& error) {
        appLog().error(QStringLiteral("Failed to write image to temporary file: ") + error.debugDescription());
        return;
    }
    if (!platform::DesktopOpener::instance().openFile(path))
        appLog().error(QStringLiteral("No application opened ") + path);
}

QUrl FloatWindow::webChatURL() const
{
    return webChatUrl();
}

void FloatWindow::chatWithLink()
{
    if (!m_imageView->hasImage())
        return;
    // The image goes on the clipboard before the address is checked, so an invalid address still
    // leaves it copied, with its toast already shown.
    putOnClipboard(m_imageView->image());
    showToast(tr("Image Copyed and will open link"), commandToastDuration, commandToastHold);
    // The user pastes the image into the chat.
    const QUrl url = webChatURL();
    if (!url.isValid()) {
        appLog().error(QStringLiteral("The web chat address is not valid"));
        return;
    }
    if (!platform::DesktopOpener::instance().openUrl(url))
        appLog().error(QStringLiteral("No application opened ") + url.toString());
}

void FloatWindow::shareMarkdown()
{
    if (!m_resultView)
        return;
    // The picker is made once and kept as a child of the window. Its failure signal is therefore
    // connected only once, so each failure shows a single toast.
    if (!m_sharingPicker) {
        m_sharingPicker = new SharingPicker(this);
        connect(m_sharingPicker, &SharingPicker::failed, this,
                [this](const QString& message) { showToast(message, errorToastDuration, errorToastHold); });
    }
    m_sharingPicker->popupFor(m_resultView->accumulatedMarkdown(), m_toolbarView->shareButton());
}

void FloatWindow::handleRegenerateButton()
{
    // An empty choice means the answer is regenerated with no extra choice.
    regenerateContentWithChooseInfo(QString());
}

// Regeneration only posts a notification named by the event's raw value; whoever listens does the
// work. The request is built from the original capture `m_image`, not from the image view.
void FloatWindow::regenerateContentWithChooseInfo(const QString& chooseInfo)
{
    // Before the first request has set the context (the text is still being
    // recognised) there is nothing to repeat; a TODO window has no
    // regeneration.
    const auto event = m_menuEventType ? regenerationEvent(*m_menuEventType) : std::nullopt;
    if (!event || !m_promptCtx) {
        appLog().error(QStringLiteral("eventtype error"));
        return;
    }
    // When the context has no application, a placeholder with the name "SystemUIServer" and an
    // empty second field is sent.
    const ApplicationInfo appInfo
        = m_promptCtx->appInfo.value_or(ApplicationInfo{QStringLiteral("SystemUIServer"), QString()});
    const auto png = pngData(m_image);
    if (!png) {
        appLog().error(QStringLiteral("Failed to convert CGImage to NSData"));
        return;
    }
    // The window passes itself along so that the listener can send the new answer back to it.
    NotificationCenter::defaultCenter().post(
        rawValue(*event),
        makeRegenerationUserInfo(m_ocrText, m_modelName, *m_promptCtx, *png, appInfo, chooseInfo, this));
}

} // namespace orvantix
