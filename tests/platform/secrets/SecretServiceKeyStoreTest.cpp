#include "core/Error.h"
#include "platform/secrets/ApiKeyStore.h"
#include "platform/secrets/SecretServiceKeyStore.h"
#include "support/TaskRunner.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

using namespace orvantix;
using namespace orvantix::platform;

namespace {

// Runs secret-tool with `arguments`, feeding `input`; returns its exit code.
int secretTool(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), arguments);
    if (!tool.waitForStarted(10000))
        return -1;
    tool.write(input);
    tool.closeWriteChannel();
    tool.waitForFinished(30000);
    return tool.exitCode();
}

// A key name of this test process only, so tests running side by side (and
// the user's own keys) are never touched.
QString uniqueName(const char* what)
{
    return QStringLiteral("orvantixTest-%1-%2").arg(QCoreApplication::applicationPid()).arg(what);
}

const QStringList schema = {QStringLiteral("xdg:schema"), QStringLiteral("ai.kavreth.orvantix.ApiKey")};
// The test session's keyring has no login collection (creating one would ask
// for a password); its in-memory session collection takes the items.
const QString collection = QStringLiteral("--collection=session");

} // namespace

TEST(SecretServiceKeyStore, ReadsTheKeyTheUserStoredWithSecretTool)
{
    const QString name = uniqueName("stored");
    const QString key = QString::fromUtf8("sk-proj-\xC3\xA4\xE2\x82\xAC-0123456789");
    ASSERT_EQ(secretTool(QStringList{"store", "--label=Orvantix test key", collection} + schema + QStringList{"key", name},
                         key.toUtf8()),
              0);

    SecretServiceKeyStore store;
    EXPECT_EQ(test::runTask(store.lookup(name)), key);
    // The process-wide store is the Secret Service unless a test installs another.
    EXPECT_EQ(test::runTask(ApiKeyStore::instance().lookup(name)), key);

    ASSERT_EQ(secretTool(QStringList{"clear"} + schema + QStringList{"key", name}), 0);
    EXPECT_EQ(test::runTask(store.lookup(name)), std::nullopt);
}

TEST(SecretServiceKeyStore, AbsentKeysAndItemsOfOtherSchemasAreNotFound)
{
    const QString name = uniqueName("foreign");
    // An item with the same attribute but no schema of ours.
    ASSERT_EQ(secretTool({"store", "--label=Not ours", collection, "key", name}, "foreign-secret"), 0);

    SecretServiceKeyStore store;
    EXPECT_EQ(test::runTask(store.lookup(name)), std::nullopt);
    EXPECT_EQ(test::runTask(store.lookup(uniqueName("never-stored"))), std::nullopt);

    secretTool({"clear", "key", name});
}
