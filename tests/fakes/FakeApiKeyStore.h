#pragma once

#include "core/Error.h"
#include "platform/secrets/ApiKeyStore.h"

#include <QHash>
#include <QStringList>

namespace orvantix::test {

// API keys held in memory. A `FakeApiKeyStore::Installed` guard installs a
// fresh fake (reach it through the guard) and goes back to the Secret Service
// when it is destroyed.
class FakeApiKeyStore final : public platform::ApiKeyStore {
public:
    QHash<QString, QString> keys;
    // When set, every lookup fails as if no Secret Service were running.
    bool unavailable = false;
    // When set, every lookup fails as if the keyring stayed locked.
    bool locked = false;
    // The names asked for, in order.
    QStringList lookups;

    QCoro::Task<std::optional<QString>> lookup(QString name) override
    {
        lookups << name;
        if (unavailable)
            throw unavailableError(name, QStringLiteral("no Secret Service (fake)"));
        if (locked)
            throw lockedError(name, QStringLiteral("locked (fake)"));
        if (!keys.contains(name))
            co_return std::nullopt;
        co_return keys.value(name);
    }

    QString storeCommand(const QString& name) const override { return QStringLiteral("fake-store ") + name; }

    class Installed {
    public:
        Installed()
        {
            auto fake = std::make_unique<FakeApiKeyStore>();
            m_fake = fake.get();
            platform::ApiKeyStore::setInstance(std::move(fake));
        }
        ~Installed() { platform::ApiKeyStore::setInstance(nullptr); }
        Installed(const Installed&) = delete;
        Installed& operator=(const Installed&) = delete;
        FakeApiKeyStore* operator->() const { return m_fake; }
        FakeApiKeyStore& operator*() const { return *m_fake; }

    private:
        FakeApiKeyStore* m_fake;
    };
};

} // namespace orvantix::test
