#pragma once

#include "core/ModelName.h"

#include <QWidget>
#include <array>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace orvantix {

// The General page of the settings window: launch at login, the language of
// the answers, the preferred model and the HTTP proxy. It shows what is stored
// (or each setting's default while it is unset) and writes a setting only when
// the user changes its control.
class GeneralSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit GeneralSettingsView(QWidget* parent = nullptr);

    // The models the page offers, in order.
    static const std::array<ModelName, 3>& offeredModels();
    // The port that a port field's text stands for: plain digits, optionally
    // signed, nothing else.
    static std::optional<qint64> parsePort(const QString& text);

    QCheckBox* launchAtLoginToggle() const { return m_launchAtLogin; }
    QComboBox* outputLanguagePicker() const { return m_language; }
    QComboBox* modelPicker() const { return m_model; }
    QCheckBox* proxyToggle() const { return m_proxyEnabled; }
    QLineEdit* proxyAddressField() const { return m_proxyIP; }
    QLineEdit* proxyPortField() const { return m_proxyPort; }

private:
    void setProxyRowsVisible(bool visible);

    QCheckBox* m_launchAtLogin;
    QComboBox* m_language;
    QComboBox* m_model;
    QCheckBox* m_proxyEnabled;
    QLabel* m_proxyIPLabel;
    QLineEdit* m_proxyIP;
    QLabel* m_proxyPortLabel;
    QLineEdit* m_proxyPort;
};

} // namespace orvantix
