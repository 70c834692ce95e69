/*
 * Carries out the share menu's three actions on the text that popupFor last stored: copying it to
 * the clipboard, saving it as UTF-8 through a save dialog, or opening a "mailto:" address with it
 * as the body. The dialog is opened without blocking, so popupFor may store a new text before the
 * user picks a path. Each dialog therefore keeps the text from when it was opened and writes that
 * one.
 */
#include "SharingPicker.h"

#include "core/AppLog.h"
#include "platform/opener/DesktopOpener.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QSaveFile>
#include <QScreen>
#include <QStandardPaths>

namespace orvantix {

SharingPicker::SharingPicker(QWidget* parent)
    : QMenu(parent)
    , m_copy(addAction(QIcon::fromTheme(QStringLiteral("edit-copy")), tr("Copy")))
    , m_save(addAction(QIcon::fromTheme(QStringLiteral("document-save-as")), tr("Save as File…")))
    , m_mail(addAction(QIcon::fromTheme(QStringLiteral("mail-message-new")), tr("Send by E-mail")))
{
    connect(m_copy, &QAction::triggered, this, &SharingPicker::copy);
    connect(m_save, &QAction::triggered, this, &SharingPicker::askWhereToSave);
    connect(m_mail, &QAction::triggered, this, &SharingPicker::mail);
}

void SharingPicker::popupFor(const QString& markdown, QWidget* anchor)
{
    m_markdown = markdown;
    QPoint below = anchor->mapToGlobal(QPoint(0, anchor->height()));
    const QScreen* screen = anchor->screen();
    const int height = sizeHint().height();
    // Flips the menu above the anchor when it would reach past the screen's usable bottom; e.g. an
    // anchor at y 1000 and 30 high, with a menu 200 high and a bottom of 1079: 1030 + 200 > 1079,
    // so the menu opens at y 800.
    if (screen && below.y() + height > screen->availableGeometry().bottom())
        below = anchor->mapToGlobal(QPoint(0, -height));
    popup(below);
}

QUrl SharingPicker::mailUrl(const QString& body)
{
    // Every byte outside the unreserved set is escaped, so "&", "=", "#",
    // "%" and line ends in the answer stay part of the body.
    return QUrl::fromEncoded("mailto:?body=" + QUrl::toPercentEncoding(body), QUrl::StrictMode);
}

QString SharingPicker::suggestedFileName()
{
    return tr("Answer") + QStringLiteral(".md");
}

void SharingPicker::copy()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(m_markdown);
}

void SharingPicker::askWhereToSave()
{
    // At most one save dialog exists; a second request only brings it forward. The dialog deletes
    // itself on close, and the QPointer then reads null, so the next request makes a new one.
    if (m_dialog) {
        m_dialog->raise();
        m_dialog->activateWindow();
        return;
    }
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    m_dialog = new QFileDialog(parentWidget(), tr("Save Answer"), folder + QLatin1Char('/') + suggestedFileName(),
                               tr("Markdown (*.md);;Text (*.txt);;All Files (*)"));
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog->setAcceptMode(QFileDialog::AcceptSave);
    m_dialog->setFileMode(QFileDialog::AnyFile);
    m_dialog->setDefaultSuffix(QStringLiteral("md"));
    // The text of this opening, even when the answer changes meanwhile.
    const QString text = m_markdown;
    connect(m_dialog, &QFileDialog::fileSelected, this, [this, text](const QString& path) {
        // Puts this opening's text back into m_markdown, which save writes from.
        m_markdown = text;
        save(path);
    });
    m_dialog->open();
}

void SharingPicker::save(const QString& path)
{
    QSaveFile file(path);
    const QByteArray data = m_markdown.toUtf8();
    // QSaveFile replaces the target only on commit, so a short write or a failed commit leaves any
    // existing file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        const QString reason = file.errorString();
        appLog().error(QStringLiteral("Failed to save the answer to ") + path + QStringLiteral(": ") + reason);
        emit failed(tr("Could not save the answer: %1").arg(reason));
    }
}

void SharingPicker::mail()
{
    platform::DesktopOpener::instance().openUrl(mailUrl(m_markdown));
}

} // namespace orvantix
