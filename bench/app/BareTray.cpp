// The reference of idle_footprint_bench: a tray program that links
// QtWebEngine as Orvantix does and never starts it. It shows its tray icon
// with a menu and waits.
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWebEngineProfile>

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Keeps the web engine's library loaded (linked and needed) without
    // starting the engine.
    QWebEngineProfile* (*volatile linked)() = &QWebEngineProfile::defaultProfile;
    static_cast<void>(linked);

    QMenu menu;
    menu.addAction(QStringLiteral("Quit"), &app, &QCoreApplication::quit);
    QSystemTrayIcon tray(QIcon::fromTheme(QStringLiteral("edit-find")));
    tray.setContextMenu(&menu);
    tray.show();
    return QApplication::exec();
}
