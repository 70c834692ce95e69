#include "SecretServiceKeyStore.h"

#include "core/Error.h"

#include <QCoroFuture>
#include <QCoreApplication>
#include <QtConcurrent>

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

} // namespace

std::optional<QString> SecretServiceKeyStore::lookupBlocking(const QString& name)
{
    const QByteArray attribute = name.toUtf8();
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(apiKeySchema(), nullptr, &error, keyAttribute,
                                                attribute.constData(), nullptr);
    if (error) {
        const QString reason = QString::fromUtf8(error->message);
        g_error_free(error);
        throw Error(QStringLiteral("SecretService"), 1,
                    QCoreApplication::translate(
                        "ApiKeyStore",
                        "Orvantix could not read the API key \"%1\": no Secret Service (such as GNOME Keyring "
                        "or KWallet) is available.")
                        .arg(name),
                    QStringLiteral("Secret Service lookup of \"%1\" failed: %2").arg(name, reason));
    }
    if (!secret)
        return std::nullopt;
    QString key = QString::fromUtf8(secret);
    secret_password_free(secret);
    return key;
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
    // Built outside the co_await: g++ 12 destroys a lambda with captures
    // that is made inside a co_await expression twice.
    QFuture<Outcome> future = QtConcurrent::run(std::move(work));
    const Outcome outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return outcome.key;
}

} // namespace orvantix::platform
