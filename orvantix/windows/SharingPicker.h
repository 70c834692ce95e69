#pragma once

#include <QFileDialog>
#include <QMenu>
#include <QPointer>
#include <QString>

class QAction;

namespace orvantix {

// The share menu of a result window: what the desktop offers for a text.
// It copies the answer, saves it to a file the user picks, or hands it to
// the default mail program as the body of a new message. The answer is the
// one at the time the menu was opened.
class SharingPicker : public QMenu {
    Q_OBJECT
public:
    explicit SharingPicker(QWidget* parent);

    // Offers `markdown`, popping the menu up below `anchor` (above when
    // there is no room below).
    void popupFor(const QString& markdown, QWidget* anchor);
    const QString& markdown() const { return m_markdown; }

    QAction* copyAction() const { return m_copy; }
    QAction* saveAction() const { return m_save; }
    QAction* mailAction() const { return m_mail; }
    // The save dialog while it is open.
    QFileDialog* saveDialog() const { return m_dialog; }

    // The "mailto:" address of a new message with `body`.
    static QUrl mailUrl(const QString& body);
    // The file name the save dialog proposes.
    static QString suggestedFileName();

signals:
    // Saving failed; `message` tells the user why.
    void failed(const QString& message);

private:
    void copy();
    void askWhereToSave();
    void save(const QString& path);
    void mail();

    QString m_markdown;
    QAction* m_copy;
    QAction* m_save;
    QAction* m_mail;
    QPointer<QFileDialog> m_dialog;
};

} // namespace orvantix
