#pragma once

#include "ApiKeyStore.h"

namespace orvantix::platform {

// The API keys in the Secret Service, through libsecret: one item per key with
// the schema "ai.kavreth.orvantix.ApiKey" and the attribute `key` = the
// setting's name. Stored by the user with, for example,
//
//     secret-tool store --label="Orvantix OpenAI key" xdg:schema ai.kavreth.orvantix.ApiKey key openAIKey
//
// Lookups run on the worker pool, since libsecret's calls block on D-Bus.
// A key in a locked keyring makes the desktop ask for the keyring's password
// (its unlock prompt); a prompt that the user cancels or that cannot be shown
// fails the lookup as locked.
class SecretServiceKeyStore final : public ApiKeyStore {
public:
    static constexpr const char* schemaName = "ai.kavreth.orvantix.ApiKey";
    static constexpr const char* keyAttribute = "key";
    QCoro::Task<std::optional<QString>> lookup(QString name) override;
    QString storeCommand(const QString& name) const override;

    // The blocking lookup itself; callable from any thread.
    static std::optional<QString> lookupBlocking(const QString& name);
};

} // namespace orvantix::platform
