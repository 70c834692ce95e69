#include "AISceneSettingsView.h"

#include "SettingsWidgets.h"
#include "core/SettingsKeys.h"
#include "core/SettingsStore.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace orvantix {

namespace {

// The picker items are looked up under the stored values; listed here so the
// message catalogues hold them.
[[maybe_unused]] constexpr const char* pickerItemKeys[] = {
    QT_TRANSLATE_NOOP("AISceneSettingsView", "Always To Apple Calendar"),
    QT_TRANSLATE_NOOP("AISceneSettingsView", "Always To Apple Reminders"),
    QT_TRANSLATE_NOOP("AISceneSettingsView", "Enddates to Calendar, others to Reminders"),
    QT_TRANSLATE_NOOP("AISceneSettingsView", "unspecified"),
    QT_TRANSLATE_NOOP("AISceneSettingsView", "female"),
    QT_TRANSLATE_NOOP("AISceneSettingsView", "male"),
};

template <typename Enum, size_t N>
QList<PickerItem> pickerItems(const std::array<Enum, N>& cases)
{
    QList<PickerItem> items;
    for (Enum value : cases) {
        const QString raw = rawValue(value);
        const QByteArray key = raw.toUtf8();
        items.append({raw, QCoreApplication::translate("AISceneSettingsView", key.constData())});
    }
    return items;
}

} // namespace

AISceneSettingsView::AISceneSettingsView(QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(10);
    outer->addStretch();
    outer->addLayout(grid);
    outer->addStretch();

    // The three day parts side by side, then one row per picker below them;
    // the first labels share one column.
    m_morning = makeDayPartPicker(SettingsKey::morning);
    m_afternoon = makeDayPartPicker(SettingsKey::afternoon);
    m_evening = makeDayPartPicker(SettingsKey::evening);
    auto* dayParts = new QHBoxLayout;
    dayParts->setSpacing(12);
    dayParts->addWidget(m_morning, 1);
    dayParts->addWidget(new QLabel(tr("Afternoon"), this));
    dayParts->addWidget(m_afternoon, 1);
    dayParts->addWidget(new QLabel(tr("Evening"), this));
    dayParts->addWidget(m_evening, 1);
    grid->addWidget(makeRowLabel(tr("Morning"), this), 0, 0);
    grid->addLayout(dayParts, 0, 1);
    grid->setColumnStretch(1, 1);

    m_saveOption = makeBoundPicker(SettingsKey::todoSaveOption, pickerItems(allTODOSaveOptions()), 0, this);
    grid->addWidget(makeRowLabel(tr("Save Location"), this), 1, 0);
    grid->addWidget(m_saveOption, 1, 1);

    m_chatStyle = makeBoundPicker(SettingsKey::chatStyle, pickerItems(allChatStyles()), 0, this);
    grid->addWidget(makeRowLabel(tr("Chat Style"), this), 2, 0);
    grid->addWidget(m_chatStyle, 2, 1);
}

QDateTimeEdit* AISceneSettingsView::makeDayPartPicker(const QString& key)
{
    // What the TODO prompt tells the model, the default while unset included.
    const double seconds = settings::dayPartStart(key);

    auto* picker = new QDateTimeEdit(this);
    picker->setDisplayFormat(QStringLiteral("HH:mm"));
    picker->setDateTime(QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000), Qt::LocalTime));
    // Connected after the value is set: from here on only the user changes it.
    connect(picker, &QDateTimeEdit::dateTimeChanged, this, [key](const QDateTime& instant) {
        sharedDefaults().setValue(key, static_cast<double>(instant.toMSecsSinceEpoch()) / 1000.0);
    });
    return picker;
}

} // namespace orvantix
