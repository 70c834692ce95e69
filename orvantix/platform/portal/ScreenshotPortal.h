#pragma once

#include "PortalRequest.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>

namespace orvantix::platform {

// What the desktop portal said to a screenshot request.
enum class PortalAnswer {
    granted,     // it took the screenshot
    refused,     // the user or the desktop said no (or the portal gave up)
    unavailable, // no portal offers screenshots here
    failed,      // the call failed, the portal did not answer, or its file was unusable
};

// One screenshot of the whole desktop through org.freedesktop.portal.Screenshot,
// without the portal's own dialog ("interactive" false). The portal may still
// ask the user once whether this program may take screenshots. The picture is
// read into memory and the portal's file is deleted.
class ScreenshotPortal : public QObject {
    Q_OBJECT
public:
    struct Result {
        PortalAnswer answer = PortalAnswer::failed;
        QImage image;    // granted: the whole desktop, in the compositor's pixels
        QString message; // otherwise: why, for the user
    };

    explicit ScreenshotPortal(QDBusConnection bus = QDBusConnection::sessionBus(),
                              QString service = portalService, QObject* parent = nullptr);

    // Asks for one screenshot; `finished` follows once, also on failure,
    // unless cancelled first. A portal that has not answered after
    // `timeoutMs` (it may be waiting for the user to answer its question)
    // is given up: the request is withdrawn and the screenshot failed.
    void take(int timeoutMs = defaultTimeoutMs);

    // Withdraws the screenshot asked for, if it has not been answered; no
    // `finished` follows. The call ends once the portal has taken it.
    QDBusPendingCall cancel();

    // Runs take() and waits for its result.
    Result takeAndWait(int timeoutMs = defaultTimeoutMs);

    // How long the portal may take, a question to the user included.
    static constexpr int defaultTimeoutMs = 120000;

    // The user's text for an answer other than granted.
    static QString describe(PortalAnswer answer, uint response = 0, const QString& detail = {});

signals:
    void finished(const ScreenshotPortal::Result& result);

private:
    void onResponse(uint response, const QVariantMap& results);
    void finish(Result result);

    QDBusConnection m_bus;
    QString m_service;
    PortalRequest* m_request = nullptr;
    QTimer m_deadline;
};

// Reads the image at a portal's file address and deletes the file. Only a
// local file is read; a null image (with `error` set) otherwise.
QImage takeImageFile(const QString& uri, QString* error);

} // namespace orvantix::platform
