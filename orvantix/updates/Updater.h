#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QTimer;

namespace orvantix::platform {

struct UpdateCheckResult {
    enum class Outcome { notConfigured, upToDate, updateAvailable, failed };
    Outcome outcome = Outcome::notConfigured;
    QString latestVersion;  // from the feed
    QUrl downloadPage;      // where the user gets the new version
    QString error;          // for `failed`
};

// Tells the user about new versions. It never installs anything: a new
// version is offered as a download page to open.
class Updater : public QObject {
    Q_OBJECT
public:
    static Updater& instance();
    // nullptr: back to the platform's implementation.
    static void setInstance(std::unique_ptr<Updater> replacement);

    ~Updater() override;

    // Starts the background checks.
    virtual void start() = 0;
    // A check the user asked for; its result is always shown.
    virtual void checkForUpdates() = 0;

signals:
    void checkFinished(const orvantix::platform::UpdateCheckResult& result, bool userInitiated);
};

// Checks the feed named by the setting "update.feedURL" (empty by default:
// then nothing is sent). The feed is a JSON object {"version": "1.2.0",
// "url": "https://…"} reached over https (plain http only on this machine).
// Checks run at start and once a day; the user hears of a background check
// only when there is a new version.
class FeedUpdater final : public Updater {
    Q_OBJECT
public:
    static inline const QString feedSettingsKey = QStringLiteral("update.feedURL");

    using Presenter = std::function<void(const UpdateCheckResult&)>;

    FeedUpdater();
    ~FeedUpdater() override;

    void start() override;
    void checkForUpdates() override;

    // Replaces the message boxes that show results (tests).
    void setPresenter(Presenter presenter);

    // The result for a feed document and the running version.
    static UpdateCheckResult evaluateFeed(const QByteArray& document, const QString& currentVersion);

private:
    void check(bool userInitiated);
    void finish(const UpdateCheckResult& result, bool userInitiated);
    static void showResult(const UpdateCheckResult& result);

    QNetworkAccessManager* m_network;
    QTimer* m_dailyTimer;
    Presenter m_presenter;
    bool m_checking = false;
    bool m_userWaiting = false;
};

} // namespace orvantix::platform
