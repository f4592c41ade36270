#include "platform/host/host_locale.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>

bool HostLocaleIsUtf8() {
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
