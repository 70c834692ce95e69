#pragma once

// Helpers for tests on the X display: typing through xdotool and reading the
// keyboard's lock state.

#include "support/TaskRunner.h"

#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace orvantix::test {

// Runs `xdotool <arguments>` and waits for it.
inline void xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    ASSERT_TRUE(process.waitForFinished(10000)) << arguments.join(QLatin1Char(' ')).toStdString();
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

// Lets the events of the last few moments arrive.
inline void settle(std::chrono::milliseconds time = std::chrono::milliseconds(300))
{
    processEventsUntil([] { return false; }, time);
}

// The modifier state of the X server's keyboard (a mask of XCB_MOD_MASK_*).
inline quint16 xModifierState()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, screen->root), nullptr);
    const quint16 mask = reply ? reply->mask : 0;
    std::free(reply);
    xcb_disconnect(connection);
    return mask;
}

} // namespace orvantix::test
