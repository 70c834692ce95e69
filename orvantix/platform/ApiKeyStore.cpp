/*
 * Gives the process one API-key store, a Secret Service store created on first use, and lets a
 * replacement be installed through the shared service holder.
 */
#include "ApiKeyStore.h"

#include "SecretServiceKeyStore.h"
#include "ServiceHolder.h"

namespace orvantix::platform {

namespace {

ServiceHolder<ApiKeyStore>& holder()
{
    static ServiceHolder<ApiKeyStore> holder(
        []() -> std::unique_ptr<ApiKeyStore> { return std::make_unique<SecretServiceKeyStore>(); });
    return holder;
}

} // namespace

ApiKeyStore& ApiKeyStore::instance()
{
    return holder().get();
}

void ApiKeyStore::setInstance(std::unique_ptr<ApiKeyStore> replacement)
{
    holder().set(std::move(replacement));
}

} // namespace orvantix::platform
