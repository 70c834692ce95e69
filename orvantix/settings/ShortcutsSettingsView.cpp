#include "ShortcutsSettingsView.h"

#include "core/ViewCEvent.h"
#include "platform/shortcuts/GlobalShortcuts.h"
#include "platform/shortcuts/ShortcutRecorder.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace orvantix {

namespace {

// The row labels are looked up under the shortcut names; listed here so the
// message catalogues hold them.
[[maybe_unused]] constexpr const char* rowLabelKeys[] = {
    QT_TRANSLATE_NOOP("ShortcutsSettingsView", "Capture TODO"),
    QT_TRANSLATE_NOOP("ShortcutsSettingsView", "Capture Explain"),
    QT_TRANSLATE_NOOP("ShortcutsSettingsView", "Capture Chat"),
    QT_TRANSLATE_NOOP("ShortcutsSettingsView", "Capture Summary"),
    QT_TRANSLATE_NOOP("ShortcutsSettingsView", "Capture Translate"),
    QT_TRANSLATE_NOOP("ShortcutsSettingsView", "Capture Rephrase"),
    QT_TRANSLATE_NOOP("ShortcutsSettingsView", "Capture Prompt"),
};

} // namespace

ShortcutsSettingsView::ShortcutsSettingsView(QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    auto* rows = new QWidget(this);
    auto* form = new QFormLayout(rows);
    form->setContentsMargins(0, 0, 0, 0);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (const QString& name : hotKeyNames()) {
        const QByteArray key = name.toUtf8();
        auto* recorder = new platform::ShortcutRecorder(name, rows);
        form->addRow(QCoreApplication::translate("ShortcutsSettingsView", key.constData()), recorder);
        m_recorders.append(recorder);
    }
    rows->setFixedWidth(qMax(300, rows->sizeHint().width()));
    outer->addStretch();
    outer->addWidget(rows, 0, Qt::AlignHCenter);

    // Where the shortcuts do not reach every key press, the page says so.
    QString note;
    switch (platform::GlobalShortcuts::instance().reach()) {
    case platform::GlobalShortcuts::Reach::everywhere:
        break;
    case platform::GlobalShortcuts::Reach::throughDesktop:
        note = tr("Your desktop binds these shortcuts through its portal: it may ask you to confirm them, and "
                  "keys changed in its own dialog are not shown here.");
        break;
    case platform::GlobalShortcuts::Reach::x11WindowsOnly:
        note = tr("This Wayland desktop offers no global shortcuts to programs: these work only while an X11 "
                  "window has the keyboard. The tray menu always works.");
        break;
    case platform::GlobalShortcuts::Reach::nowhere:
        note = tr("Global shortcuts are not available in this session: use the tray menu.");
        break;
    }
    m_note = new QLabel(note, this);
    m_note->setWordWrap(true);
    // As wide as the rows and as high as its lines take at that width: a box
    // layout that centres a wrapping label gives it the height of its size
    // hint, which cuts its first and last lines.
    m_note->setFixedSize(rows->width(), m_note->heightForWidth(rows->width()));
    m_note->setVisible(!note.isEmpty());
    outer->addWidget(m_note, 0, Qt::AlignHCenter);
    outer->addStretch();
}

} // namespace orvantix
