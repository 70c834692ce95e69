/*
 * Starts a dbus-daemon with fresh runtime and data folders under a temporary directory and reads
 * its address from the first line it prints. It then starts gnome-keyring-daemon on that bus and
 * polls until the Secret Service name has an owner; only then is `ready()` true. The process's bus
 * address is switched through ScopedEnv only after both daemons have started, and the destructor
 * stops the keyring before the bus. TestKeyring works on whichever session bus the process has
 * when it is built, opens one plain-transfer session and reuses it for every secret it sends, and
 * keeps the message of its latest D-Bus failure.
 */
#pragma once

// A Secret Service of the test's own: a private D-Bus session bus with a
// gnome-keyring on it, for tests that lock keyrings or change the default
// keyring, which the shared test session must not see. The desktop's unlock
// prompt (gcr-prompter, started by the bus) shows on the X display only when
// `prompts` is `onTheDisplay`. Construct it before anything in the process
// uses libsecret: the process's session bus address points at it from then
// on. Link PkgConfig::LIBSECRET to use it.
//
// `TestKeyring` makes keyrings there, each with a password and without any
// prompt (gnome-keyring's own interface for that), holding API-key items of
// the program's schema.

#include "support/ScopedEnv.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <memory>
#include <optional>

#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace orvantix::test {

class PrivateKeyring {
public:
    enum class Prompts { onTheDisplay, nowhere };

    explicit PrivateKeyring(Prompts prompts)
    {
        // Children start from the test's environment minus the session bus address, so neither
        // daemon can attach to the desktop's bus.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        if (prompts == Prompts::nowhere) {
            // The bus starts the prompter with its own environment.
            environment.remove(QStringLiteral("DISPLAY"));
            environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        }
        // Both XDG folders sit inside m_folder, so the keyring's files and sockets go away with
        // the temporary directory.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder.filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_folder.filePath(QStringLiteral("data")));
        QDir(m_folder.path()).mkpath(QStringLiteral("runtime"));
        QDir(m_folder.path()).mkpath(QStringLiteral("data"));
        // Owner-only access, as the XDG base directory specification requires of a runtime
        // directory.
        QFile::setPermissions(m_folder.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        m_bus.setProcessEnvironment(environment);
        // --print-address=1 writes the bus address to descriptor 1, the standard output read just
        // below.
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_bus.waitForStarted(10000))
            return;
        // Waits for one whole line, each wait up to ten seconds; if nothing at all comes, the
        // address is empty and construction stops with ready() false.
        while (!m_bus.canReadLine() && m_bus.waitForReadyRead(10000)) {
        }
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        if (m_address.isEmpty())
            return;
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);

        m_keyring.setProcessEnvironment(environment);
        m_keyring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
                        {QStringLiteral("--foreground"), QStringLiteral("--components=secrets"),
                         QStringLiteral("--unlock")});
        if (!m_keyring.waitForStarted(10000))
            return;
        m_keyring.closeWriteChannel(); // an empty login password
        // Only from here does the process's own bus address change, so an earlier failure leaves
        // it on its original bus.
        m_busEnv.emplace("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8().constData());
        m_ready = waitForService();
    }

    ~PrivateKeyring()
    {
        // The keyring stops first, while its bus is still up; each process gets five seconds after
        // terminate before it is killed.
        for (QProcess* process : {&m_keyring, &m_bus}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000)) {
                    process->kill();
                    process->waitForFinished(5000);
                }
            }
        }
    }

    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    bool ready() const { return m_ready; }
    const QString& address() const { return m_address; }

private:
    // Checks on a connection of its own to the private address; a keyring that starts but never
    // takes the name fails after 200 tries with 50 ms sleeps, about ten seconds plus the calls'
    // time.
    bool waitForService()
    {
        GError* error = nullptr;
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            m_address.toUtf8().constData(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                              | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!connection) {
            g_clear_error(&error);
            return false;
        }
        bool owned = false;
        for (int attempt = 0; attempt < 200 && !owned; ++attempt) {
            GVariant* reply = g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000,
                nullptr, nullptr);
            // A failed call counts as not yet owned and is retried.
            if (reply) {
                gboolean has = FALSE;
                g_variant_get(reply, "(b)", &has);
                g_variant_unref(reply);
                owned = has;
            }
            if (!owned)
                QThread::msleep(50);
        }
        g_object_unref(connection);
        return owned;
    }

    QTemporaryDir m_folder;
    QProcess m_bus;
    QProcess m_keyring;
    QString m_address;
    std::optional<ScopedEnv> m_busEnv;
    bool m_ready = false;
};

// A keyring (a collection of the Secret Service) with a password, made
// without a prompt; deleted again when the object goes.
class TestKeyring {
public:
    // With no session bus, or any call failing, construction stops early: made() stays false and
    // error() holds the reason when D-Bus gave one.
    TestKeyring(const QString& label, const QByteArray& password)
    {
        GError* error = nullptr;
        m_connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!m_connection) {
            take(error);
            return;
        }
        // A session with plain transfer: the secrets go as they are.
        GVariant* opened = call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "OpenSession",
                                g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)");
        if (!opened)
            return;
        GVariant* output = nullptr;
        const gchar* session = nullptr;
        // &o borrows the path string from opened, so it is copied into m_session before opened is
        // released; the session's output value is unused with plain transfer.
        g_variant_get(opened, "(v&o)", &output, &session);
        m_session = QByteArray(session);
        g_variant_unref(output);
        g_variant_unref(opened);

        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label",
                              g_variant_new_string(label.toUtf8().constData()));
        // Passing the builder by address ends it into the a{sv} argument, and the @ slot sinks
        // secret()'s floating value, so neither needs freeing here.
        GVariant* made = call("/org/freedesktop/secrets", "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                              "CreateWithMasterPassword",
                              g_variant_new("(a{sv}@(oayays))", &properties, secret(password)), "(o)");
        if (!made)
            return;
        const gchar* path = nullptr;
        g_variant_get(made, "(&o)", &path);
        m_path = QByteArray(path);
        g_variant_unref(made);
    }

    ~TestKeyring()
    {
        // Only a keyring that was made is deleted; the reply of Delete is released unread.
        if (!m_path.isEmpty()) {
            if (GVariant* deleted = call(m_path.constData(), "org.freedesktop.Secret.Collection", "Delete", nullptr,
                                         "(o)"))
                g_variant_unref(deleted);
        }
        if (m_connection)
            g_object_unref(m_connection);
    }

    TestKeyring(const TestKeyring&) = delete;
    TestKeyring& operator=(const TestKeyring&) = delete;

    bool made() const { return !m_path.isEmpty(); }
    const QString& error() const { return m_error; }

    // Stores `value` as the API key `name`, as secret-tool does.
    bool addKey(const QString& name, const QByteArray& value)
    {
        GVariantBuilder attributes;
        g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
        // The item's attributes are the program's schema name and the key name; every item gets
        // the same label.
        g_variant_builder_add(&attributes, "{ss}", "xdg:schema", "ai.kavreth.orvantix.ApiKey");
        g_variant_builder_add(&attributes, "{ss}", "key", name.toUtf8().constData());
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Label",
                              g_variant_new_string("Orvantix test key"));
        g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Attributes",
                              g_variant_builder_end(&attributes));
        // The final TRUE is CreateItem's replace flag, so storing the same name twice replaces the
        // earlier item instead of adding a second one.
        GVariant* item = call(m_path.constData(), "org.freedesktop.Secret.Collection", "CreateItem",
                              g_variant_new("(a{sv}@(oayays)b)", &properties, secret(value), TRUE), "(oo)");
        if (!item)
            return false;
        g_variant_unref(item);
        return true;
    }

    // Locks the keyring; the next read of one of its keys needs its password.
    bool lock()
    {
        // Lock takes a null-terminated array of object paths, here only this keyring's.
        const gchar* objects[] = {m_path.constData(), nullptr};
        GVariant* locked = call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
                                g_variant_new("(^ao)", objects), "(aoo)");
        if (!locked)
            return false;
        g_variant_unref(locked);
        return true;
    }

    // Makes this keyring the one new keys go to.
    bool makeDefault()
    {
        // The empty reply type means success carries no values.
        GVariant* set = call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "SetAlias",
                             g_variant_new("(so)", "default", m_path.constData()), "()");
        if (!set)
            return false;
        g_variant_unref(set);
        return true;
    }

private:
    GVariant* secret(const QByteArray& value) const
    {
        // A Secret struct: the session path, an empty parameter array since plain transfer has
        // none, the value's bytes and a text/plain content type.
        return g_variant_new("(o@ay@ays)", m_session.constData(),
                             g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                             g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, value.constData(), value.size(), 1),
                             "text/plain");
    }

    GVariant* call(const char* path, const char* interface, const char* method, GVariant* arguments,
                   const char* replyType)
    {
        // Each method calls through here, so without a connection each one returns null and
        // records nothing.
        if (!m_connection)
            return nullptr;
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(m_connection, "org.freedesktop.secrets", path, interface,
                                                      method, arguments, G_VARIANT_TYPE(replyType),
                                                      G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
        if (!reply)
            take(error);
        return reply;
    }

    void take(GError* error)
    {
        // Keeps only the latest message; a null error leaves the previous one standing.
        if (error) {
            m_error = QString::fromUtf8(error->message);
            g_error_free(error);
        }
    }

    GDBusConnection* m_connection = nullptr;
    QByteArray m_session;
    QByteArray m_path;
    QString m_error;
};

} // namespace orvantix::test
