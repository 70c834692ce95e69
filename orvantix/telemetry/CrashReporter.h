#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QNetworkAccessManager;

namespace orvantix::platform {

struct CrashReporterOptions {
    // The reporting project's address with its client key,
    // "https://<key>@<host>/<project>"; empty: nothing is sent.
    QString address;
    // Log each report sent (never its key).
    bool debug = false;
    // Responses of the program's own requests with these statuses are reported.
    std::vector<std::pair<int, int>> failedRequestStatusCodes;
};

struct ReportEvent {
    enum class Level { debug, info, warning, error, fatal };
    Level level = Level::info;
    QString message;
    QMap<QString, QString> extras;
};

// The level as reports name it ("debug" … "fatal").
QString reportLevelName(ReportEvent::Level level);

// Crash and usage reports to a reporting service.
class CrashReporter : public QObject {
    Q_OBJECT
public:
    static CrashReporter& instance();
    // nullptr: back to the platform's implementation.
    static void setInstance(std::unique_ptr<CrashReporter> replacement);

    // The setting that holds the reporting address; empty by default.
    static inline const QString addressSettingsKey = QStringLiteral("crashReporting.address");

    ~CrashReporter() override;

    virtual void start(const CrashReporterOptions& options) = 0;
    virtual void capture(const ReportEvent& event) = 0;
    // A response to one of the program's own requests. Reported when its
    // status lies in a range of the options; only the method, the address
    // without its query and the status go out, never headers or bodies.
    virtual void captureHttpResponse(const QString& method, const QUrl& url, int status) = 0;
};

// Sends events as JSON to the store endpoint of the project named by the
// address ("/api/<project>/store/", the key in the X-Sentry-Auth header, which
// the usual self-hosted reporting services accept). A fatal signal leaves a
// note in the state folder that is reported at the next start.
class HttpCrashReporter final : public CrashReporter {
    Q_OBJECT
public:
    struct Endpoint {
        QUrl storeUrl;
        QString publicKey;
    };
    // The endpoint of an address; none for an address that is not usable
    // (no key, no project, or not https outside this machine).
    static std::optional<Endpoint> parseAddress(const QString& address);

    HttpCrashReporter();
    ~HttpCrashReporter() override;

    void start(const CrashReporterOptions& options) override;
    void capture(const ReportEvent& event) override;
    void captureHttpResponse(const QString& method, const QUrl& url, int status) override;

    // The file a fatal signal leaves behind.
    static QString pendingCrashFile();

private:
    void send(const ReportEvent& event);
    void installCrashHandlers();

    CrashReporterOptions m_options;
    std::optional<Endpoint> m_endpoint;
    QNetworkAccessManager* m_network;
};

} // namespace orvantix::platform
