/*
 * A single process-wide ApiKeyStore is reached through a lazily built holder whose default factory
 * makes a SecretServiceKeyStore, and setInstance swaps in another store. Two helpers build the
 * lookup errors of the store's domain. Each error pairs a translated description that names the
 * key for the user with an untranslated detail text meant for the log.
 */
#include "ApiKeyStore.h"

#include "SecretServiceKeyStore.h"
#include "platform/ServiceHolder.h"

#include <QCoreApplication>

namespace orvantix::platform {

namespace {

ServiceHolder<ApiKeyStore>& holder()
{
    // The function-local static is built on the first call of instance() or setInstance(), and the
    // lambda is the factory handed to the holder for its default store.
    static ServiceHolder<ApiKeyStore> holder(
        []() -> std::unique_ptr<ApiKeyStore> { return std::make_unique<SecretServiceKeyStore>(); });
    return holder;
}

} // namespace

ApiKeyStore& ApiKeyStore::instance()
{
    return holder().get();
}

void ApiKeyStore::setInstance(std::unique_ptr<ApiKeyStore> replacement)
{
    holder().set(std::move(replacement));
}

Error ApiKeyStore::unavailableError(const QString& name, const QString& detail)
{
    // The code is the Failure enumerator as an integer (1 here), so callers tell failures apart by
    // errorDomain plus code; the user text takes only the name, and detail reaches only the last
    // argument.
    return Error(errorDomain, static_cast<int>(Failure::unavailable),
                 QCoreApplication::translate("ApiKeyStore",
                                             "Orvantix could not read the API key \"%1\": no Secret Service (such as "
                                             "GNOME Keyring or KWallet) is available.")
                     .arg(name),
                 QStringLiteral("Secret Service lookup of \"%1\" failed: %2").arg(name, detail));
}

Error ApiKeyStore::lockedError(const QString& name, const QString& detail)
{
    // Same shape as unavailableError, but with code 2.
    return Error(errorDomain, static_cast<int>(Failure::locked),
                 QCoreApplication::translate("ApiKeyStore",
                                             "Orvantix could not read the API key \"%1\": the keyring that holds it is "
                                             "locked. Unlock the keyring when your desktop asks for its password, or "
                                             "in your password manager (such as Passwords and Keys), then try again.")
                     .arg(name),
                 QStringLiteral("Secret Service lookup of \"%1\": locked, %2").arg(name, detail));
}

} // namespace orvantix::platform
