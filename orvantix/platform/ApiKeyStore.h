#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace orvantix::platform {

// The API keys of the model services, kept in the user's credential store
// under their setting names ("openAIKey", "geminiKey", ...). On Linux that is
// the Secret Service (GNOME Keyring, KWallet); keys are never written to a
// file or the log.
class ApiKeyStore {
public:
    virtual ~ApiKeyStore() = default;

    // The key stored under `name`, or none when no such key is stored (also
    // when the keyring is locked). Fails with an orvantix::Error whose
    // description says so when the credential store cannot be reached.
    virtual QCoro::Task<std::optional<QString>> lookup(QString name) = 0;

    static ApiKeyStore& instance();
    // Installs another implementation (a test's fake); nullptr goes back to
    // the Secret Service.
    static void setInstance(std::unique_ptr<ApiKeyStore> replacement);
};

} // namespace orvantix::platform
