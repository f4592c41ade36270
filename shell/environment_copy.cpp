/*
 * Keeps a changeable list of environment entries, filled from DOS at the first ShellEnvironment
 * call. Until then lookups go to DOS; afterwards they use the list alone, so later lookups see the
 * changes.
 */
#include "shell/environment_copy.h"

#include "platform/dos/dos.h"
#include "support/text_format.h"

std::optional<std::vector<Text>> EnvironmentCopy;

namespace {

void BuildEnvironmentCopy() {
    if (EnvironmentCopy) return;
    std::vector<Text> entries;
    for (int i = 1, count = EnvCount(); i <= count; ++i) entries.push_back(EnvStr(i));
    EnvironmentCopy = std::move(entries);
}

// The first characters equal the name, case ignored, and "=" follows.
bool Matches(const Text& entry, const Text& name) {
    // The length test keeps At inside the entry, and the "=" test keeps PATH from matching
    // "PATHEXT=...".
    if (entry.Length() <= name.Length() || entry.At(name.Length() + 1) != '=') return false;
    for (int i = 1; i <= name.Length(); ++i)
        if (UpperChar(entry.At(i)) != UpperChar(name.At(i))) return false;
    return true;
}

}  // namespace

Text GetEnvironmentValue(const Text& name) {
    if (!EnvironmentCopy) return GetEnv(name);
    for (const Text& entry : *EnvironmentCopy)
        if (Matches(entry, name)) return Text(entry.View().substr(name.Length() + 1));
    return Text();
}

void ShellEnvironment(const Text& assignment) {
    BuildEnvironmentCopy();
    if (!EnvironmentCopy) return;
    size_t equals = assignment.View().find('=');
    if (equals == std::string_view::npos) return;
    Text upper = assignment;
    // Only the name and its "=" are uppercased; the value keeps its case.
    for (int i = 1; i <= static_cast<int>(equals) + 1; ++i) upper.Set(i, UpperChar(upper.At(i)));
    Text name(upper.View().substr(0, equals));
    bool hasValue = static_cast<int>(equals) + 1 < upper.Length();
    for (Text& entry : *EnvironmentCopy) {
        if (entry.Empty() || !Matches(entry, name)) continue;
        // A removed entry keeps its slot as empty text, so the others stay in place.
        entry = hasValue ? upper : Text();
        return;
    }
    if (hasValue) EnvironmentCopy->push_back(upper);
}
