#pragma once

#include <QString>

namespace orvantix::platform {

// The language and region of a locale, as codes ("en", "GB"); either may be
// empty.
struct LocaleCodes {
    QString languageCode;
    QString regionCode;

    friend bool operator==(const LocaleCodes&, const LocaleCodes&) = default;
};

// The codes of a POSIX locale name, language[_region][.codeset][@modifier]
// (a '-' is taken like '_'). "C", "POSIX", an empty or a malformed name give
// empty codes; a name without a region ("en") gives an empty region.
LocaleCodes localeCodesFromName(const QString& name);

// The codes of the user's current locale: the first set of LC_ALL,
// LC_MESSAGES and LANG. Read afresh at every call.
LocaleCodes userLocaleCodes();

} // namespace orvantix::platform
