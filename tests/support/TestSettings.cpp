/*
 * Points the shared settings store at this object's file with no registered defaults. When the
 * object is destroyed, it restores the previous path and clears the defaults again.
 */
#include "TestSettings.h"

#include "core/SettingsStore.h"

namespace orvantix::test {

TestSettings::TestSettings()
    : m_previousPath(sharedDefaults().filePath())
{
    sharedDefaults().setFilePath(filePath());
    sharedDefaults().clearRegisteredDefaults();
}

TestSettings::~TestSettings()
{
    sharedDefaults().setFilePath(m_previousPath);
    sharedDefaults().clearRegisteredDefaults();
}

QString TestSettings::filePath() const
{
    return m_dir.path() + QStringLiteral("/orvantix.conf");
}

} // namespace orvantix::test
