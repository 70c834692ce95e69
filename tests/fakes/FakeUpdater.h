/*
 * An updater that only counts its starts and the checks a user asked for.
 */
#pragma once

#include "updates/Updater.h"

namespace orvantix::test {

class FakeUpdater final : public platform::Updater {
public:
    int startCount = 0;
    int userChecks = 0;

    void start() override { ++startCount; }
    void checkForUpdates() override { ++userChecks; }
};

} // namespace orvantix::test
