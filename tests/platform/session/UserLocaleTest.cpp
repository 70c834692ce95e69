/*
 * Tests turning locale names into language and region codes, and picking the name from the
 * environment. Parsing drops the encoding (".UTF-8") and modifier ("@euro"), accepts '-' as a
 * separator and uppercases the region ("pt-br" gives pt, BR). It keeps numeric regions such as
 * "419", and gives empty codes for C, POSIX, empty names and malformed ones such as "english" or a
 * three-letter region.
 */
#include "platform/session/UserLocale.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

using namespace orvantix;
using platform::LocaleCodes;

TEST(UserLocale, CodesFromLocaleNames)
{
    const std::pair<const char*, LocaleCodes> cases[] = {
        {"en_US.UTF-8", {"en", "US"}},
        {"en", {"en", ""}}, // a bare language has no region
        {"en.UTF-8", {"en", ""}},
        {"de_DE@euro", {"de", "DE"}},
        {"sr_RS.UTF-8@latin", {"sr", "RS"}},
        {"es_419", {"es", "419"}},
        {"ast_ES", {"ast", "ES"}},
        {"pt-br", {"pt", "BR"}},
        {"C", {}},
        {"C.UTF-8", {}},
        {"POSIX", {}},
        {"", {}},
        {"english", {}},
        {"en_USA", {}},
    };
    for (const auto& [name, codes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(platform::localeCodesFromName(QString::fromUtf8(name)), codes);
    }
}

// ScopedEnv unsets all three variables and restores them afterwards. LC_ALL wins over LC_MESSAGES,
// which wins over LANG. An empty value is skipped, but a set "C" stops the search and yields empty
// codes instead of falling back to LC_MESSAGES.
TEST(UserLocale, FirstSetOfLcAllLcMessagesAndLang)
{
    test::ScopedEnv all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr), lang("LANG", nullptr);
    EXPECT_EQ(platform::userLocaleCodes(), LocaleCodes{});
    qputenv("LANG", "fr_CA.UTF-8");
    EXPECT_EQ(platform::userLocaleCodes(), (LocaleCodes{"fr", "CA"}));
    qputenv("LC_MESSAGES", "ja_JP.UTF-8");
    EXPECT_EQ(platform::userLocaleCodes(), (LocaleCodes{"ja", "JP"}));
    qputenv("LC_ALL", "");  // set but empty counts as unset
    EXPECT_EQ(platform::userLocaleCodes(), (LocaleCodes{"ja", "JP"}));
    qputenv("LC_ALL", "C");
    EXPECT_EQ(platform::userLocaleCodes(), LocaleCodes{});
}
