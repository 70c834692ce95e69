#pragma once

#include <QUrl>

namespace orvantix::platform {

// Whether a service address may be used: https, or http to a loopback host.
bool isAllowedServiceAddress(const QUrl& url);

} // namespace orvantix::platform
