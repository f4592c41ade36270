#include "platform/host/host_locale.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The variables that choose the character set, as they stand now.
std::string LocaleVariables() {
    std::string values;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        values += value == nullptr ? std::string("\x01") : std::string(value);
        values += '\0';
    }
    return values;
}

bool LocaleIsUtf8() {
    // A locale object of its own, so the answer is the environment's, not whatever the
    // presenter set with setlocale.
    locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) return false;  // a locale that is not installed
    const char* codeset = nl_langinfo_l(CODESET, locale);
    const bool utf8 =
        codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    freelocale(locale);
    return utf8;
}

}  // namespace

bool HostLocaleIsUtf8() {
    // Loading a locale reads its files: the answer is kept while the variables stay the same.
    static std::string askedFor;
    static bool answer = false;
    static bool known = false;
    std::string variables = LocaleVariables();
    if (!known || variables != askedFor) {
        answer = LocaleIsUtf8();
        askedFor = std::move(variables);
        known = true;
    }
    return answer;
}
