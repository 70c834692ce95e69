#pragma once

// Prepares a test or benchmark process for Qt's widgets and web engine
// without a desktop: the offscreen platform unless a display platform was
// chosen, the web engine's sandbox off when running as root (where it cannot
// start), and the shared OpenGL contexts the web engine needs. Call it before
// the application object is created.

#include <QCoreApplication>
#include <QtGlobal>

#include <unistd.h>

namespace orvantix::test {

inline void prepareHeadlessWebEngine()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The unsandboxed web engine is only for processes running as root.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

} // namespace orvantix::test
