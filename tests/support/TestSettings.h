#pragma once

#include <QString>
#include <QTemporaryDir>

namespace orvantix::test {

// Points the shared settings store at a fresh, empty file for the lifetime of
// the object and clears the registered defaults; restores both afterwards.
class TestSettings {
public:
    TestSettings();
    ~TestSettings();
    TestSettings(const TestSettings&) = delete;
    TestSettings& operator=(const TestSettings&) = delete;

    QString filePath() const;

private:
    QTemporaryDir m_dir;
    QString m_previousPath;
};

} // namespace orvantix::test
