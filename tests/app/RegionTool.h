#pragma once

// The real region tool as the end-to-end tests see it: whether its overlay is
// on the screen, which of this process's children are region tools, and
// ending every one a test leaves behind.

#include "support/TaskRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string_view>

#include <unistd.h>

namespace orvantix::test {

inline bool runXdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// Whether a mapped top-level window titled as the tool's overlay is on the
// screen. Read with xcb, whose errors come back with the request that caused
// them: `xdotool search` exits on the X error it gets when a window goes away
// while it walks the tree, which reads as "not shown" while the overlay is up.
inline bool regionToolShown()
{
    constexpr std::string_view title = "Orvantix screen capture";
    using Reply = std::unique_ptr<void, decltype(&std::free)>;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr);
    const Reply treeOwner(tree, &std::free);
    bool shown = false;
    const int count = tree ? xcb_query_tree_children_length(tree) : 0;
    const xcb_window_t* children = tree ? xcb_query_tree_children(tree) : nullptr;
    for (int i = 0; i < count && !shown; ++i) {
        auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
        const Reply attributesOwner(attributes, &std::free);
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        auto* name = xcb_get_property_reply(
            c, xcb_get_property(c, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
        const Reply nameOwner(name, &std::free);
        if (name)
            shown = std::string_view(static_cast<const char*>(xcb_get_property_value(name)),
                                     size_t(xcb_get_property_value_length(name))) == title;
    }
    xcb_disconnect(c);
    return shown;
}

// The region tools among this process's children, running or not yet reaped.
inline QList<pid_t> regionToolProcesses()
{
    const QString self = QString::number(::getpid());
    QList<pid_t> tools;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks, so read after ')'.
        const QString line = QString::fromUtf8(stat.readAll());
        const QStringList fields = line.mid(line.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
        if (fields.size() < 2 || fields[1] != self)
            continue;
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        // A zombie has no executable left; it is a tool not yet reaped.
        if (exe.isEmpty() || QFileInfo(exe).fileName() == QLatin1String("orvantix-screencapture"))
            tools.append(pid.toInt());
    }
    return tools;
}

// Ends every region tool this process started: Escape while an overlay shows,
// then a kill for any that still runs, so that no overlay stays over the
// screen for the tests that follow.
inline void endRegionTools()
{
    processEventsUntil(
        [] {
            if (!regionToolShown())
                return true;
            runXdotool({QStringLiteral("key"), QStringLiteral("Escape")});
            return false;
        },
        std::chrono::seconds(10));
    if (processEventsUntil([] { return regionToolProcesses().isEmpty(); }, std::chrono::seconds(10)))
        return;
    for (pid_t tool : regionToolProcesses())
        ::kill(tool, SIGKILL);
    processEventsUntil([] { return regionToolProcesses().isEmpty(); }, std::chrono::seconds(10));
}

} // namespace orvantix::test
