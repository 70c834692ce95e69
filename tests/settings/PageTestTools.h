#pragma once

// What the settings page tests share: fresh settings with a fake launch at
// login, the file's bytes to prove that nothing was written, and choosing an
// item of a pop-up picker the way a user does.

#include "core/AppLog.h"
#include "core/SettingsStore.h"
#include "fakes/FakeLaunchAtLogin.h"
#include "platform/lifecycle/LaunchAtLogin.h"
#include "support/TestSettings.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

namespace orvantix::test {

// The settings file as it is now; empty when there is none.
inline QByteArray settingsFileBytes()
{
    QFile file(sharedDefaults().filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool settingsFileExists()
{
    return QFile::exists(sharedDefaults().filePath());
}

// Opens the picker's list, moves to the item titled `title` with the arrow
// keys and takes it with Return.
inline void choose(QComboBox* picker, const QString& title)
{
    const int target = picker->findText(title);
    ASSERT_GE(target, 0) << "no item " << title.toStdString();
    picker->showPopup();
    QAbstractItemView* list = picker->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }));
    if (!list->currentIndex().isValid())
        QTest::keyClick(list, Qt::Key_Home);
    while (list->currentIndex().row() < target)
        QTest::keyClick(list, Qt::Key_Down);
    while (list->currentIndex().row() > target)
        QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }));
}

inline QStringList itemTitles(const QComboBox* picker)
{
    QStringList titles;
    for (int i = 0; i < picker->count(); ++i)
        titles << picker->itemText(i);
    return titles;
}

// The values a picker's items store.
inline QStringList itemValues(const QComboBox* picker)
{
    QStringList values;
    for (int i = 0; i < picker->count(); ++i)
        values << picker->itemData(i).toString();
    return values;
}

// Fresh settings, a fake launch at login and the log collected.
class PageFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto fake = std::make_unique<FakeLaunchAtLogin>();
        launchAtLogin = fake.get();
        platform::LaunchAtLogin::setInstance(std::move(fake));
        appLog().setSink([this](AppLog::Level level, const QString& message) {
            (level == AppLog::Level::error ? errors : infos) << message;
        });
    }
    void TearDown() override
    {
        appLog().setSink({});
        platform::LaunchAtLogin::setInstance(nullptr);
    }

    TestSettings settings;
    FakeLaunchAtLogin* launchAtLogin = nullptr;
    QStringList infos;
    QStringList errors;
};

} // namespace orvantix::test
