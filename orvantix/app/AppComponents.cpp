#include "AppComponents.h"

#include "app/core/AppLog.h"
#include "app/core/NotificationCenter.h"
#include "app/core/ViewCEvent.h"

#include "platform/ShortcutRecorder.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvantix {

namespace {

// Stands in for the capture controller until it is part of the application:
// it observes the capture events and notes each one in the log.
std::unique_ptr<QObject> makeLoggingCaptureController()
{
    auto controller = std::make_unique<QObject>();
    for (ViewCEvent event : captureEvents()) {
        NotificationCenter::defaultCenter().addObserver(rawValue(event), controller.get(), [](const Notification& n) {
            appLog().info(n.name + QStringLiteral(": capturing is not part of this build yet"));
        });
    }
    return controller;
}

// Until the full settings pages are part of the application, the settings
// window offers the shortcut recorders, one per name in their order.
QWidget* makeShortcutsSettingsPage()
{
    auto* page = new QWidget;
    auto* outer = new QVBoxLayout(page);
    auto* rows = new QWidget(page);
    rows->setFixedWidth(360);
    auto* form = new QFormLayout(rows);
    for (const QString& name : hotKeyNames())
        form->addRow(QCoreApplication::translate("ShortcutsSettingsView", name.toUtf8().constData()),
                     new platform::ShortcutRecorder(name, rows));
    outer->addStretch();
    outer->addWidget(rows, 0, Qt::AlignHCenter);
    outer->addStretch();
    return page;
}

QWidget* makePlaceholderOnboardingPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addStretch();
    auto* title = new QLabel(QObject::tr("Welcome to Orvantix!"), page);
    title->setAlignment(Qt::AlignCenter);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 2);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    layout->addStretch();
    auto* start = new QPushButton(QObject::tr("Start"), page);
    start->setFixedSize(240, 60);
    QObject::connect(start, &QPushButton::clicked, page, [page] { page->window()->close(); });
    layout->addWidget(start, 0, Qt::AlignHCenter);
    layout->addStretch();
    return page;
}

} // namespace

AppComponents defaultAppComponents()
{
    return {&makeLoggingCaptureController, &makeShortcutsSettingsPage, &makePlaceholderOnboardingPage};
}

} // namespace orvantix
