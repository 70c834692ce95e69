/*
 * Checks an update feed over the network and reports the outcome. Updater::instance hands out one
 * object held by a ServiceHolder, built by makeDefault as a FeedUpdater unless setInstance
 * replaced it. FeedUpdater::check reads the feed address from the settings and validates it before
 * sending a GET request, and evaluateFeed judges the reply. finish then logs the result, emits
 * checkFinished and may call the presenter, which by default is showResult's message box. check
 * and the reply handler share m_checking and m_userWaiting, so only one request runs at a time and
 * a request made meanwhile is answered by it.
 */
#include "Updater.h"

#include "core/AppLog.h"
#include "core/SettingsStore.h"
#include "platform/ServiceHolder.h"
#include "platform/opener/DesktopOpener.h"
#include "telemetry/ServiceAddress.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTimer>
#include <QVersionNumber>

namespace orvantix::platform {

namespace {

constexpr int requestTimeoutMs = 30'000;
// 24 × 60 × 60 × 1000 = 86,400,000 ms, one day, which fits in an int.
constexpr int checkIntervalMs = 24 * 60 * 60 * 1000;

std::unique_ptr<Updater> makeDefault()
{
    return std::make_unique<FeedUpdater>();
}

ServiceHolder<Updater>& holder()
{
    // Made on the first call; makeDefault is the factory the holder is given.
    static ServiceHolder<Updater> h(&makeDefault);
    return h;
}

// Only outcome and error are set; latestVersion and downloadPage stay empty.
UpdateCheckResult failure(const QString& error)
{
    UpdateCheckResult result;
    result.outcome = UpdateCheckResult::Outcome::failed;
    result.error = error;
    return result;
}

} // namespace

Updater& Updater::instance()
{
    return holder().get();
}

void Updater::setInstance(std::unique_ptr<Updater> replacement)
{
    holder().set(std::move(replacement));
}

Updater::~Updater() = default;

// The network manager and the timer are children of this object and go with it; results are shown
// in message boxes until setPresenter replaces that.
FeedUpdater::FeedUpdater()
    : m_network(new QNetworkAccessManager(this))
    , m_dailyTimer(new QTimer(this))
    , m_presenter(&FeedUpdater::showResult)
{
    // Redirects are followed only to the same scheme, host and port as the feed address.
    m_network->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    m_dailyTimer->setInterval(checkIntervalMs);
    // A timer tick is a background check, so the user hears of it only when a newer version
    // exists.
    connect(m_dailyTimer, &QTimer::timeout, this, [this] { check(false); });
}

FeedUpdater::~FeedUpdater() = default;

void FeedUpdater::start()
{
    // The timer's first tick comes a day after start; the check right away comes from the single
    // shot below.
    m_dailyTimer->start();
    // Once the event loop runs: a process that ends during its launch (a
    // second instance) sends nothing.
    QTimer::singleShot(0, this, [this] { check(false); });
}

void FeedUpdater::checkForUpdates()
{
    check(true);
}

void FeedUpdater::setPresenter(Presenter presenter)
{
    m_presenter = std::move(presenter);
}

UpdateCheckResult FeedUpdater::evaluateFeed(const QByteArray& document, const QString& currentVersion)
{
    const QJsonDocument json = QJsonDocument::fromJson(document);
    const QJsonObject feed = json.object();
    const QString version = feed.value(QStringLiteral("version")).toString();
    const QVersionNumber latest = QVersionNumber::fromString(version);
    // Broken JSON, a document that is no object, or a version without leading digits (say "v1.2")
    // all give a null version and fail.
    if (!json.isObject() || latest.isNull())
        return failure(QCoreApplication::translate("Updater", "The update feed could not be read."));
    UpdateCheckResult result;
    result.latestVersion = version;
    // The comparison is numeric per segment: a feed of 1.10.0 against a running 1.9.3 is newer. An
    // equal or older version counts as up to date.
    if (QVersionNumber::compare(latest, QVersionNumber::fromString(currentVersion)) <= 0) {
        result.outcome = UpdateCheckResult::Outcome::upToDate;
        return result;
    }
    // The url is only checked when there is a newer version, so an up-to-date feed with a bad url
    // still succeeds.
    const QUrl page(feed.value(QStringLiteral("url")).toString());
    if (!page.isValid() || (page.scheme() != QLatin1String("https") && page.scheme() != QLatin1String("http")))
        return failure(QCoreApplication::translate("Updater", "The update feed could not be read."));
    result.outcome = UpdateCheckResult::Outcome::updateAvailable;
    result.downloadPage = page;
    return result;
}

void FeedUpdater::check(bool userInitiated)
{
    if (m_checking) {
        // The running check answers the user too.
        m_userWaiting = m_userWaiting || userInitiated;
        return;
    }
    // The reply handler reads this back when the answer comes, not the argument, because a user
    // request may have joined in the meantime.
    m_userWaiting = userInitiated;
    const QString address = sharedDefaults().string(feedSettingsKey).value_or(QString()).trimmed();
    // An unset or blank address gives the default result, notConfigured, and no request is made.
    if (address.isEmpty()) {
        finish(UpdateCheckResult{}, userInitiated);
        return;
    }
    const QUrl url(address);
    // An address that isAllowedServiceAddress rejects is reported as a failure and nothing is
    // sent.
    if (!isAllowedServiceAddress(url)) {
        finish(failure(QCoreApplication::translate("Updater", "The update feed must be an https address.")),
               userInitiated);
        return;
    }
    QNetworkRequest request(url);
    // A transfer that stalls for 30 s is aborted. It then ends in finished with an error, so
    // m_checking is cleared as for any other reply.
    request.setTransferTimeout(requestTimeoutMs);
    m_checking = true;
    QNetworkReply* reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        // The reply is still read below, so it is deleted later and not now.
        reply->deleteLater();
        m_checking = false;
        const bool userInitiated = m_userWaiting;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // status is 0 when no HTTP answer came (a network error), so the message then shows the
        // error text; a 404 shows "404".
        if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
            finish(failure(QCoreApplication::translate("Updater", "The update check failed: %1")
                               .arg(status ? QString::number(status) : reply->errorString())),
                   userInitiated);
            return;
        }
        finish(evaluateFeed(reply->readAll(), QCoreApplication::applicationVersion()), userInitiated);
    });
}

void FeedUpdater::finish(const UpdateCheckResult& result, bool userInitiated)
{
    switch (result.outcome) {
    case UpdateCheckResult::Outcome::notConfigured:
        if (userInitiated)
            appLog().info(QStringLiteral("No update feed is set; no update check was made"));
        break;
    case UpdateCheckResult::Outcome::upToDate:
        appLog().info(QStringLiteral("Orvantix is up to date"));
        break;
    case UpdateCheckResult::Outcome::updateAvailable:
        appLog().info(QStringLiteral("Orvantix ") + result.latestVersion + QStringLiteral(" is available"));
        break;
    case UpdateCheckResult::Outcome::failed:
        appLog().error(result.error);
        break;
    }
    emit checkFinished(result, userInitiated);
    // A background check shows nothing unless an update exists; a check the user asked for always
    // shows its result.
    if (userInitiated || result.outcome == UpdateCheckResult::Outcome::updateAvailable)
        m_presenter(result);
}

void FeedUpdater::showResult(const UpdateCheckResult& result)
{
    // The box has no parent and deletes itself when closed; open() shows it without blocking.
    auto* box = new QMessageBox();
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QCoreApplication::translate("Updater", "Check Update"));
    switch (result.outcome) {
    case UpdateCheckResult::Outcome::notConfigured:
        box->setIcon(QMessageBox::Information);
        box->setText(QCoreApplication::translate(
            "Updater", "This copy of Orvantix has no update feed. Updates come with the way you installed it."));
        break;
    case UpdateCheckResult::Outcome::upToDate:
        box->setIcon(QMessageBox::Information);
        box->setText(QCoreApplication::translate("Updater", "Orvantix %1 is the latest version.")
                         .arg(QCoreApplication::applicationVersion()));
        break;
    case UpdateCheckResult::Outcome::updateAvailable: {
        box->setIcon(QMessageBox::Information);
        box->setText(QCoreApplication::translate("Updater", "Orvantix %1 is available.").arg(result.latestVersion));
        QPushButton* open = box->addButton(QCoreApplication::translate("Updater", "Open Download Page"),
                                           QMessageBox::AcceptRole);
        const QUrl page = result.downloadPage;
        // The url is copied into the lambda because result does not outlive this call.
        QObject::connect(open, &QPushButton::clicked, [page] { DesktopOpener::instance().openUrl(page); });
        break;
    }
    case UpdateCheckResult::Outcome::failed:
        box->setIcon(QMessageBox::Warning);
        box->setText(result.error);
        break;
    }
    box->addButton(QMessageBox::Close);
    box->open();
}

} // namespace orvantix::platform
