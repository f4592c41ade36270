#include "platform/host/host_locale.h"

#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The variables that choose the character set, the first set and not empty winning.
constexpr const char* CharacterSetVariables[] = {"LC_ALL", "LC_CTYPE", "LANG"};

// Those variables as they stand now.
std::string LocaleVariables() {
    std::string values;
    for (const char* name : CharacterSetVariables) {
        const char* value = std::getenv(name);
        values += value == nullptr ? std::string("\x01") : std::string(value);
        values += '\0';
    }
    return values;
}

// The locale the C library takes for LC_CTYPE from the environment: the first of the
// variables that is set and not empty.
std::string CharacterTypeLocaleName() {
    for (const char* name : CharacterSetVariables) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    return "";
}

// A character set's name as the C library compares them: letters and digits only, in lower
// case ("UTF-8" and "utf8" are one).
std::string NormalizedCodeset(std::string_view codeset) {
    std::string normal;
    for (char c : codeset)
        if (std::isalnum(static_cast<unsigned char>(c)))
            normal += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return normal;
}

bool HasCharacterTypeData(const std::string& directory) {
    struct stat st {};
    return stat((directory + "/LC_CTYPE").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// True when the locale's name says UTF-8 and its compiled files are installed under that
// name where the C library looks first (no LOCPATH): the library would load them, and a
// locale named for UTF-8 is UTF-8. Loading a locale reads the alias list and maps its
// character tables, which costs a start more than the rest of its locale work together.
bool NamedUtf8AndInstalled() {
    if (std::getenv("LOCPATH") != nullptr) return false;
    const std::string name = CharacterTypeLocaleName();
    const size_t dot = name.find('.');
    if (dot == std::string::npos || name.find('/') != std::string::npos) return false;
    const size_t at = std::min(name.find('@', dot), name.size());
    if (NormalizedCodeset(std::string_view(name).substr(dot + 1, at - dot - 1)) != "utf8") return false;
    // As the library tries them: the name as written, then with the set's name normalized.
    return HasCharacterTypeData("/usr/lib/locale/" + name) ||
           HasCharacterTypeData("/usr/lib/locale/" + name.substr(0, dot) + ".utf8" + name.substr(at));
}

bool LocaleIsUtf8() {
    if (NamedUtf8AndInstalled()) return true;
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
