/*
 * Supplies the process-wide DesktopOpener. A function-local ServiceHolder is made on the first
 * call to holder(), with a factory for the QDesktopServices implementation. instance() and
 * setInstance() both go through that one holder, so a replacement set there is the one every later
 * instance() call returns.
 */
#include "DesktopOpener.h"

#include "platform/ServiceHolder.h"

#include <QDesktopServices>

namespace orvantix::platform {

namespace {

class SystemDesktopOpener final : public DesktopOpener {
public:
    bool openUrl(const QUrl& url) override { return url.isValid() && QDesktopServices::openUrl(url); }
    bool openFile(const QString& path) override
    {
        return !path.isEmpty() && QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
};

ServiceHolder<DesktopOpener>& holder()
{
    static ServiceHolder<DesktopOpener> instance([] { return makeSystemDesktopOpener(); });
    return instance;
}

} // namespace

std::unique_ptr<DesktopOpener> makeSystemDesktopOpener()
{
    return std::make_unique<SystemDesktopOpener>();
}

DesktopOpener& DesktopOpener::instance()
{
    return holder().get();
}

void DesktopOpener::setInstance(std::unique_ptr<DesktopOpener> replacement)
{
    holder().set(std::move(replacement));
}

} // namespace orvantix::platform
