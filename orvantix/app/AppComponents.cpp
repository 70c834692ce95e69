#include "AppComponents.h"

#include "ViewController.h"
#include "app/core/ViewCEvent.h"

#include "platform/ShortcutRecorder.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvantix {

namespace {

// The capture controller, its view loaded so that it observes the capture
// events from the start.
std::unique_ptr<QObject> makeViewController()
{
    auto controller = std::make_unique<ViewController>();
    controller->viewDidLoad();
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
    return {&makeViewController, &makeShortcutsSettingsPage, &makePlaceholderOnboardingPage};
}

} // namespace orvantix
