#pragma once

#include "core/Error.h"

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
    // The failures of a lookup: an orvantix::Error of this domain with one of
    // these codes, whose description tells the user what to do.
    static inline const QString errorDomain = QStringLiteral("SecretService");
    enum class Failure {
        unavailable = 1, // no credential store answers
        locked = 2,      // the key may be in a keyring that stays locked
    };

    virtual ~ApiKeyStore() = default;

    // The key stored under `name`, or none when no such key is stored. Fails
    // with `Failure::unavailable` when the credential store cannot be
    // reached, and with `Failure::locked` when the key, or the keyring it
    // would be in, is locked and the user did not unlock it (the unlock
    // prompt was cancelled or could not be shown).
    virtual QCoro::Task<std::optional<QString>> lookup(QString name) = 0;

    // How the user stores the key `name` here: a command line that asks for
    // the key, or an empty text when there is none.
    virtual QString storeCommand(const QString& name) const = 0;

    static ApiKeyStore& instance();
    // Installs another implementation (a test's fake); nullptr goes back to
    // the Secret Service.
    static void setInstance(std::unique_ptr<ApiKeyStore> replacement);

    // The errors of a lookup of `name`; `detail` goes to the log only.
    static Error unavailableError(const QString& name, const QString& detail);
    static Error lockedError(const QString& name, const QString& detail);
};

} // namespace orvantix::platform
