#include "TodoErrors.h"

namespace orvantix {

QString TODOError::text(Case errorCase)
{
    switch (errorCase) {
    case Case::accessDenied: return QStringLiteral("accessDenied");
    case Case::invalidSaveOption: return QStringLiteral("无效的保存选项");
    }
    // Reached only for a value outside both cases, which gets an empty text.
    return {};
}

TODOError::TODOError(Case errorCase)
    : Error(errorDomain, static_cast<int>(errorCase), text(errorCase))
    , m_case(errorCase)
{
}

RemindersError::RemindersError(Case errorCase, const QString& text)
    : Error(errorDomain, static_cast<int>(errorCase), text)
    , m_case(errorCase)
{
}

} // namespace orvantix
