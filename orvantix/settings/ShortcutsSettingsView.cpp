#include "ShortcutsSettingsView.h"

#include "core/ViewCEvent.h"
#include "platform/ShortcutRecorder.h"

#include <QCoreApplication>
#include <QFormLayout>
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
    outer->addStretch();
}

} // namespace orvantix
