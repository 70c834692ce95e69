#include "GeneralSettingsView.h"

#include "SettingsWidgets.h"
#include "core/SettingsKeys.h"
#include "core/SettingsStore.h"
#include "platform/lifecycle/LaunchAtLogin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

namespace orvantix {

namespace {

// The model picker's items are looked up under the model identifiers; listed
// here so the message catalogues hold them.
[[maybe_unused]] constexpr const char* modelTitleKeys[] = {
    QT_TRANSLATE_NOOP("GeneralSettingsView", "gpt-4o"),
    QT_TRANSLATE_NOOP("GeneralSettingsView", "gemini-1.5-flash"),
    QT_TRANSLATE_NOOP("GeneralSettingsView", "qwen-plus"),
};

QString modelTitle(ModelName model)
{
    const QByteArray key = rawValue(model).toUtf8();
    return QCoreApplication::translate("GeneralSettingsView", key.constData());
}

} // namespace

const std::array<ModelName, 3>& GeneralSettingsView::offeredModels()
{
    static const std::array<ModelName, 3> models = {ModelName::gpt4o, ModelName::gemini, ModelName::qwen};
    return models;
}

std::optional<qint64> GeneralSettingsView::parsePort(const QString& text)
{
    bool ok = false;
    const qint64 port = text.trimmed().toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return port;
}

GeneralSettingsView::GeneralSettingsView(QWidget* parent)
    : QWidget(parent)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(1, 1);
    int row = 0;
    auto addRow = [&](QLabel* label, QWidget* control) {
        grid->addWidget(label, row, 0);
        grid->addWidget(control, row, 1);
        ++row;
    };

    // Launch at login: the state is the system's, read back after each change.
    m_launchAtLogin = new QCheckBox(this);
    m_launchAtLogin->setChecked(platform::LaunchAtLogin::instance().isEnabled());
    connect(m_launchAtLogin, &QCheckBox::clicked, this, [this](bool checked) {
        platform::LaunchAtLogin& launch = platform::LaunchAtLogin::instance();
        launch.setEnabled(checked);
        const QSignalBlocker blocker(m_launchAtLogin);
        m_launchAtLogin->setChecked(launch.isEnabled());
    });
    addRow(makeRowLabel(tr("Launch at login", "Launch at login toggle"), this), m_launchAtLogin);

    // The languages are shown by their English names, as stored.
    QList<PickerItem> languages;
    for (AIOutputLanguage language : allAIOutputLanguages())
        languages.append({rawValue(language), rawValue(language)});
    m_language = makeBoundPicker(SettingsKey::aiOutputLanguage, languages, 0, this);
    addRow(makeRowLabel(tr("AI Output Language", "AI Output Language"), this), m_language);

    QList<PickerItem> models;
    for (ModelName model : offeredModels())
        models.append({rawValue(model), modelTitle(model)});
    m_model = makeBoundPicker(SettingsKey::modelName, models, 0, this);
    // Another model chosen elsewhere stays in force until the user picks one
    // of these: show its name without offering it.
    const auto stored = sharedDefaults().string(SettingsKey::modelName);
    if (stored && m_model->findData(*stored) < 0) {
        if (const auto other = modelNameFromRawValue(*stored)) {
            m_model->setPlaceholderText(modelTitle(*other));
            m_model->setCurrentIndex(-1);
        }
    }
    addRow(makeRowLabel(tr("Preferred Model", "Preferred Model"), this), m_model);

    const settings::ProxySettings proxy = settings::proxy();
    m_proxyEnabled = new QCheckBox(this);
    m_proxyEnabled->setChecked(proxy.enabled);
    connect(m_proxyEnabled, &QCheckBox::clicked, this, [this](bool checked) {
        sharedDefaults().setValue(SettingsKey::isProxyEnabled, checked);
        setProxyRowsVisible(checked);
    });
    addRow(makeRowLabel(tr("Enable Proxy", "Enable Proxy toggle"), this), m_proxyEnabled);

    // The address is stored as typed, whatever it is.
    m_proxyIP = new QLineEdit(proxy.host, this);
    connect(m_proxyIP, &QLineEdit::textEdited, this,
            [](const QString& text) { sharedDefaults().setValue(SettingsKey::proxyIP, text); });
    m_proxyIPLabel = makeRowLabel(tr("Proxy IP", "Proxy IP"), this);
    addRow(m_proxyIPLabel, m_proxyIP);

    // The port is stored whenever the text reads as a number; other text
    // leaves the stored port alone and is replaced by it when editing ends.
    m_proxyPort = new QLineEdit(QString::number(proxy.port), this);
    connect(m_proxyPort, &QLineEdit::textEdited, this, [](const QString& text) {
        if (const auto port = parsePort(text))
            sharedDefaults().setValue(SettingsKey::proxyPort, *port);
    });
    connect(m_proxyPort, &QLineEdit::editingFinished, this, [this] {
        if (!parsePort(m_proxyPort->text()))
            m_proxyPort->setText(QString::number(settings::proxy().port));
    });
    m_proxyPortLabel = makeRowLabel(tr("Port", "Port"), this);
    addRow(m_proxyPortLabel, m_proxyPort);

    setProxyRowsVisible(proxy.enabled);
    grid->setRowStretch(row, 1);
}

void GeneralSettingsView::setProxyRowsVisible(bool visible)
{
    for (QWidget* widget : {static_cast<QWidget*>(m_proxyIPLabel), static_cast<QWidget*>(m_proxyIP),
                            static_cast<QWidget*>(m_proxyPortLabel), static_cast<QWidget*>(m_proxyPort)})
        widget->setVisible(visible);
}

} // namespace orvantix
