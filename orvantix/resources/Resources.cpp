#include "Resources.h"

#include <QtCore/qglobal.h>

#include <mutex>

// The resource initialiser must be called from the global namespace.
static void registerOrvantixResources()
{
    Q_INIT_RESOURCE(orvantix);
}

namespace orvantix {

void initResources()
{
    static std::once_flag once;
    std::call_once(once, registerOrvantixResources);
}

} // namespace orvantix
