#pragma once

// Puts fakes in place of every platform service the application shell uses,
// gives the test fresh settings and collects the log.

#include "fakes/FakeChildProcessLauncher.h"
#include "fakes/FakeCrashReporter.h"
#include "fakes/FakeGlobalShortcuts.h"
#include "fakes/FakeSingleInstance.h"
#include "fakes/FakeStatusItem.h"
#include "fakes/FakeUpdater.h"
#include "support/TestSettings.h"
#include "core/AppLog.h"
#include "core/NotificationCenter.h"
#include "core/ViewCEvent.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace orvantix::test {

class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        shortcuts = install<FakeGlobalShortcuts, platform::GlobalShortcuts>();
        statusItem = install<FakeStatusItem, platform::StatusItem>();
        singleInstance = install<FakeSingleInstance, platform::SingleInstance>();
        updater = install<FakeUpdater, platform::Updater>();
        crashReporter = install<FakeCrashReporter, platform::CrashReporter>();
        // A capture posted by a test never starts the real region tool, whose
        // overlay would cover the display of the tests that run meanwhile.
        platform::ChildProcessLauncher::setInstance(std::make_unique<FakeChildProcessLauncher>(launcher));
        appLog().setSink([this](AppLog::Level level, const QString& message) {
            (level == AppLog::Level::error ? errors : infos) << message;
        });
        // Every capture event that is posted, in order.
        for (ViewCEvent event : allViewCEvents()) {
            NotificationCenter::defaultCenter().addObserver(rawValue(event), &m_observer,
                                                            [this](const Notification& n) { posted << n.name; });
        }
    }

    void TearDown() override
    {
        appLog().setSink({});
        platform::ChildProcessLauncher::setInstance(nullptr);
    }

    template <typename Fake, typename Interface>
    static Fake* install()
    {
        auto fake = std::make_unique<Fake>();
        Fake* raw = fake.get();
        Interface::setInstance(std::move(fake));
        return raw;
    }

    TestSettings settings;
    FakeGlobalShortcuts* shortcuts = nullptr;
    FakeStatusItem* statusItem = nullptr;
    FakeSingleInstance* singleInstance = nullptr;
    FakeUpdater* updater = nullptr;
    FakeCrashReporter* crashReporter = nullptr;
    std::shared_ptr<FakeChildProcessLauncher::State> launcher = std::make_shared<FakeChildProcessLauncher::State>();
    QStringList infos;
    QStringList errors;
    QStringList posted;

private:
    QObject m_observer;
};

} // namespace orvantix::test
