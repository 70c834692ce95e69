#include "SecretServiceKeyStore.h"

#include <QCoroFuture>
#include <QHash>
#include <QThreadPool>
#include <QtConcurrent>

#include <memory>

// GLib's headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace orvantix::platform {

namespace {

const SecretSchema* apiKeySchema()
{
    static const SecretSchema schema = {
        SecretServiceKeyStore::schemaName,
        SECRET_SCHEMA_NONE,
        {
            {SecretServiceKeyStore::keyAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

// Owners of GLib references, released when they go out of scope.
template <auto release>
struct Release {
    template <typename T>
    void operator()(T* pointer) const { release(pointer); }
};
template <typename T>
using OwnedObject = std::unique_ptr<T, Release<g_object_unref>>;
using OwnedError = std::unique_ptr<GError, Release<g_error_free>>;
using OwnedAttributes = std::unique_ptr<GHashTable, Release<g_hash_table_unref>>;
using OwnedValue = std::unique_ptr<SecretValue, Release<secret_value_unref>>;

void freeObjectList(GList* list) { g_list_free_full(list, g_object_unref); }
using OwnedObjectList = std::unique_ptr<GList, Release<freeObjectList>>;
using OwnedList = std::unique_ptr<GList, Release<g_list_free>>;

QString message(const GError* error)
{
    return error ? QString::fromUtf8(error->message) : QString();
}

// The secret an item holds once it is loaded, as text.
std::optional<QString> loadedSecret(SecretItem* item)
{
    OwnedValue value(secret_item_get_secret(item));
    if (!value)
        return std::nullopt;
    gsize length = 0;
    const gchar* data = secret_value_get(value.get(), &length);
    return QString::fromUtf8(data, static_cast<qsizetype>(length));
}

} // namespace

std::optional<QString> SecretServiceKeyStore::lookupBlocking(const QString& name)
{
    const QByteArray attribute = name.toUtf8();
    GError* rawError = nullptr;

    OwnedObject<SecretService> service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &rawError));
    OwnedError error(rawError);
    if (!service)
        throw unavailableError(name, message(error.get()));

    // Every item of the key, locked or not, without asking to unlock: the
    // secrets of the unlocked ones come along.
    OwnedAttributes attributes(
        secret_attributes_build(apiKeySchema(), keyAttribute, attribute.constData(), nullptr));
    rawError = nullptr;
    OwnedObjectList items(secret_service_search_sync(service.get(), apiKeySchema(), attributes.get(),
                                                     static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL
                                                                                    | SECRET_SEARCH_LOAD_SECRETS),
                                                     nullptr, &rawError));
    OwnedError searchError(rawError);
    if (searchError)
        throw unavailableError(name, message(searchError.get()));

    GList* lockedItems = nullptr;
    for (GList* entry = items.get(); entry; entry = entry->next) {
        auto* item = static_cast<SecretItem*>(entry->data);
        if (secret_item_get_locked(item)) {
            lockedItems = g_list_append(lockedItems, item);
            continue;
        }
        if (std::optional<QString> key = loadedSecret(item)) {
            g_list_free(lockedItems);
            return key;
        }
    }
    OwnedList locked(lockedItems);

    if (locked) {
        // The desktop asks the user for the keyring's password, for as long
        // as the user takes: cancelling a running unlock prompt from here
        // makes gnome-keyring 42 abort, and libsecret then never returns.
        GList* unlockedRaw = nullptr;
        rawError = nullptr;
        secret_service_unlock_sync(service.get(), locked.get(), nullptr, &unlockedRaw, &rawError);
        OwnedObjectList unlocked(unlockedRaw);
        OwnedError unlockError(rawError);
        if (!unlocked) {
            throw lockedError(name, unlockError ? QStringLiteral("unlocking failed: ") + message(unlockError.get())
                                                : QStringLiteral("the unlock prompt was dismissed or could not be shown"));
        }
        auto* item = static_cast<SecretItem*>(unlocked.get()->data);
        rawError = nullptr;
        if (!secret_item_load_secret_sync(item, nullptr, &rawError)) {
            OwnedError loadError(rawError);
            throw unavailableError(name, message(loadError.get()));
        }
        if (std::optional<QString> key = loadedSecret(item))
            return key;
        return std::nullopt;
    }

    // No item: a locked default keyring may still hold the key where the
    // service does not search locked keyrings.
    rawError = nullptr;
    SecretCollection* defaultRaw = secret_collection_for_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &rawError);
    OwnedError aliasError(rawError);
    const OwnedObject<SecretCollection> defaultCollection(defaultRaw);
    if (defaultCollection) {
        if (secret_collection_get_locked(defaultCollection.get()))
            throw lockedError(name, QStringLiteral("no item found and the default keyring is locked"));
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> SecretServiceKeyStore::lookup(QString name)
{
    // QFuture carries only QException subclasses across threads, so the
    // outcome travels as a value.
    struct Outcome {
        std::optional<QString> key;
        std::exception_ptr error;
    };
    auto work = [name] {
        Outcome result;
        try {
            result.key = lookupBlocking(name);
        } catch (...) {
            result.error = std::current_exception();
        }
        return result;
    };
    // A lookup may wait on the unlock prompt for as long as the user takes:
    // it runs on threads of its own, so that text recognition and prompt
    // building on the shared pool go on meanwhile. The pool is never
    // destroyed, so that quitting never waits for a prompt.
    static QThreadPool* const lookupThreads = new QThreadPool;
    // Built outside the co_await: g++ 12 destroys a lambda with captures
    // that is made inside a co_await expression twice.
    QFuture<Outcome> future = QtConcurrent::run(lookupThreads, std::move(work));
    const Outcome outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return outcome.key;
}

QString SecretServiceKeyStore::storeCommand(const QString& name) const
{
    static const QHash<QString, QString> services = {
        {QStringLiteral("openAIKey"), QStringLiteral("OpenAI")},   {QStringLiteral("geminiKey"), QStringLiteral("Gemini")},
        {QStringLiteral("deepSeekKey"), QStringLiteral("DeepSeek")}, {QStringLiteral("groqKey"), QStringLiteral("Groq")},
        {QStringLiteral("qwenKey"), QStringLiteral("Qwen")},
    };
    const QString label = services.contains(name) ? QStringLiteral("Orvantix %1 key").arg(services.value(name))
                                                  : QStringLiteral("Orvantix API key");
    return QStringLiteral("secret-tool store --label=\"%1\" xdg:schema %2 %3 %4")
        .arg(label, QLatin1String(schemaName), QLatin1String(keyAttribute), name);
}

} // namespace orvantix::platform
