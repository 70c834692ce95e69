/*
 * Builds the onboarding page from top to bottom: a tinted icon, the welcome title, one screen
 * capture permission row and a Start button, with stretches between them that share the free
 * height. Each time the page comes on screen, showEvent reads the capture status, and showStatus
 * turns it into the row's state and note. Pressing Allow goes through requestScreenRecording,
 * which asks only when access is not yet granted. It then lets statusChanged drive showStatus too,
 * so the row updates without another show. Start closes whichever top-level window holds the page.
 */
#include "OnboardingView.h"

#include "PermissionRow.h"
#include "SettingsWidgets.h"

#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace orvantix {

using Status = platform::ScreenCaptureAccess::Status;

OnboardingView::OnboardingView(QWidget* parent)
    : QWidget(parent)
{
    // A white page with black text, as on every desktop theme.
    QPalette page = palette();
    page.setColor(QPalette::Window, Qt::white);
    page.setColor(QPalette::WindowText, Qt::black);
    setPalette(page);
    // Without auto-fill the white Window colour would not be painted behind the page, and only the
    // text colour would change.
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(20);
    layout->addStretch();

    auto* icon = new QLabel(this);
    // The icon is rendered at the widget's device pixel ratio so it stays sharp on high-density
    // screens, and the tint fills its whole shape with one blue.
    icon->setPixmap(tintedPixmap(QStringLiteral(":/orvantix/images/menuicon.svg"), QSize(60, 60), QColor(0x00, 0x7a, 0xff),
                                 devicePixelRatioF()));
    icon->setFixedSize(60, 60);
    layout->addWidget(icon, 0, Qt::AlignHCenter);

    m_title = new QLabel(tr("Welcome to Orvantix!"), this);
    m_title->setFont(scaledFont(font(), 2.4, true));
    m_title->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_title);
    layout->addStretch();

    // The title and description stand as they are, in every language.
    m_row = new PermissionRow(QStringLiteral("Screen Recording Permission"),
                              QStringLiteral("Orvantix needs to capture your screen. You might need to restart the app "
                                             "after granting it."),
                              [this] { requestScreenRecording(); }, this);
    auto* rows = new QVBoxLayout;
    rows->setSpacing(20);
    rows->addWidget(m_row);
    layout->addLayout(rows);
    layout->addStretch();

    m_start = new QPushButton(tr("Start"), this);
    m_start->setObjectName(QStringLiteral("startButton"));
    m_start->setFont(scaledFont(font(), 1.1, true));
    m_start->setFixedSize(240, 60);
    m_start->setCursor(Qt::PointingHandCursor);
    m_start->setStyleSheet(QStringLiteral(
        "#startButton { color: white; background: #007aff; border: none; border-radius: 10px; padding: 10px 50px; }"
        "#startButton:pressed { background: #0062cc; }"));
    connect(m_start, &QPushButton::clicked, this, &OnboardingView::closeWindow);
    layout->addWidget(m_start, 0, Qt::AlignHCenter);
    layout->addStretch();
}

void OnboardingView::checkPermissions()
{
    showStatus(platform::ScreenCaptureAccess::instance().preflight());
}

void OnboardingView::showStatus(Status status)
{
    // Stored first, so screenRecordingStatus reports the latest answer whether it came from a
    // check or from the portal's signal.
    m_status = status;
    switch (status) {
    // Only granted hides Allow. The three other statuses keep it and add a note saying why, which
    // the row shows under its description.
    case Status::granted:
        m_row->setState(PermissionRow::State::allowed);
        break;
    case Status::notYetAsked:
        m_row->setState(PermissionRow::State::notAllowed,
                        tr("Your desktop has not been asked yet: \"Allow\" asks it now."));
        break;
    case Status::refused:
        m_row->setState(PermissionRow::State::notAllowed,
                        tr("Your desktop refused the last screenshot. Allow Orvantix to take screenshots in its "
                           "settings, or press \"Allow\" to ask it again."));
        break;
    case Status::unavailable:
        m_row->setState(PermissionRow::State::notAllowed,
                        tr("No desktop portal offers screenshots in this Wayland session: install "
                           "xdg-desktop-portal and the portal of your desktop."));
        break;
    }
}

void OnboardingView::requestScreenRecording()
{
    platform::ScreenCaptureAccess& access = platform::ScreenCaptureAccess::instance();
    // When access is already granted, nothing is asked and no connection is made, and the row is
    // left as it is.
    if (access.preflight() == Status::granted)
        return;
    // The desktop portal answers while the page shows: the row follows.
    connect(&access, &platform::ScreenCaptureAccess::statusChanged, this, &OnboardingView::showStatus,
            Qt::UniqueConnection);
    // The connection above is unique, so pressing Allow again after a refusal asks again without
    // calling showStatus twice for each answer.
    access.request();
}

void OnboardingView::closeWindow()
{
    // window() is the top-level ancestor, or the page itself when it has no parent, and Start
    // closes that widget.
    window()->close();
}

void OnboardingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs after the base handler on every show, so reopening the window picks up a permission
    // granted in the system settings in the meantime.
    checkPermissions();
}

} // namespace orvantix
