/*
 * Resolves program names to full paths and prepares what a launch needs: a command processor, a
 * swap directory and redirection names. A name goes through CheckPath and, when it has no
 * extension, through TryExtensions; a bare name that is not found is tried again behind the PATH
 * entries. FindCommandProcessor sends the COMSPEC value through the same resolver and leaves its
 * result in two globals, one of which ResolveProgram consults for an empty name.
 */
#include "shell/command_resolution.h"

#include <cstring>

#include "shell/check_path.h"
#include "shell/environment_copy.h"
#include "support/text_format.h"

Text CommandProcessor;
Text CommandProcessorParameters;

namespace {

constexpr int MaxProgramPath = 81;
constexpr int MaxProcessorParameters = 128;

bool IsSeparator(uint8_t c) {
    // strchr also finds the zero that ends its set, so a zero byte is ruled out first.
    return c != 0 && std::strchr(";,=+/\"[]|<> \t", c) != nullptr;
}

bool IsBlank(uint8_t c) {
    return c == ' ' || c == '\t';
}

Text WithoutLeadingBlanks(const Text& text) {
    int at = 1;
    while (at <= text.Length() && IsBlank(text.At(at))) ++at;
    // At counts from 1 and View from 0. For blanks alone, `at` ends at Length + 1, and substr at
    // exactly the length gives an empty view.
    return Text(text.View().substr(at - 1));
}

// Steps 2 and 4 of resolving: the kind of what `name` stands for, its name and extension.
int KindOf(Text& name, Text& leafName, Text& leafExtension, int& bits) {
    Text drive, directory;
    // `name` is both the path to check and the place for the full path, so TryExtensions below
    // works on the completed one.
    bits = CheckPath(name, true, drive, directory, leafName, leafExtension, name);
    if (bits < 0) return bits;
    if ((bits & PathWildcards) || !(bits & PathHasName)) return PathBadName;
    if (bits & PathHasExtension) {
        // A name with an extension is taken as it stands: .BAT in either case is a batch file, and
        // an existing file with another extension counts as executable.
        int kind = UpperText(leafExtension) == Text(".BAT") ? ProgramBatchFile : ProgramExecutable;
        return (bits & PathExists) ? kind : ProgramNotFound;
    }
    return TryExtensions(name);
}

}  // namespace

int TryExtensions(Text& path) {
    static const struct {
        const char* Extension;
        int Kind;
    } tries[] = {{".COM", ProgramExecutable}, {".EXE", ProgramExecutable}, {".BAT", ProgramBatchFile}};
    for (const auto& attempt : tries) {
        Text candidate = path + attempt.Extension;
        if (IsPlainFile(candidate)) {
            candidate.Truncate(MaxProgramPath);
            path = candidate;
            return attempt.Kind;
        }
    }
    return ProgramNotFound;
}

int ResolveProgram(Text& name) {
    if (name.Empty()) return CommandProcessor.Empty() ? NoCommandProcessor : ProgramNone;
    Text leafName, leafExtension;
    int bits = 0;
    int kind = KindOf(name, leafName, leafExtension, bits);
    // Errors are negative and leave here too, so a malformed name does not start a PATH search.
    if (kind != ProgramNotFound || (bits & (PathHasDrive | PathHasDirectory))) return kind;
    // Only a bare name is looked for along PATH, after the current directory.
    Text path = GetEnvironmentValue("PATH");
    // For "C:\DOS;;D:\BIN" the starts are 1, 8 and 9; the entry at 8 is empty and skipped.
    for (int start = 1; start <= path.Length();) {
        int end = start;
        while (end <= path.Length() && path.At(end) != ';') ++end;
        Text entry(path.View().substr(start - 1, end - start));
        start = end + 1;
        if (entry.Empty()) continue;
        if (entry.At(entry.Length()) != '\\' && entry.At(entry.Length()) != '/') entry += '\\';
        Text candidate = entry + leafName + leafExtension;
        Text ignoredName, ignoredExtension;
        // An error or a miss in one entry only moves the search on. `name` takes the candidate on
        // success alone.
        int found = KindOf(candidate, ignoredName, ignoredExtension, bits);
        if (found > 0) {
            name = candidate;
            return found;
        }
    }
    return ProgramNotFound;
}

void FindCommandProcessor() {
    // A failed search leaves the global empty, so the next call searches again.
    if (!CommandProcessor.Empty()) return;
    CommandProcessor = GetEnvironmentValue("COMSPEC");
    CommandProcessorParameters.Clear();
    int kind = ProgramNotFound;
    if (!CommandProcessor.Empty()) {
        CommandProcessor = WithoutLeadingBlanks(CommandProcessor);
        for (int i = 1; i <= CommandProcessor.Length(); ++i) {
            if (!IsSeparator(CommandProcessor.At(i))) continue;
            // The separator is kept because it may be the slash of a switch. "C:\COMMAND.COM
            // /E:512" splits at 15 into "C:\COMMAND.COM" and "/E:512 ".
            Text parameters(CommandProcessor.View().substr(i - 1, MaxProcessorParameters));
            CommandProcessorParameters = WithoutLeadingBlanks(parameters);
            if (!CommandProcessorParameters.Empty()) CommandProcessorParameters += ' ';
            CommandProcessor.Truncate(i - 1);
            break;
        }
        kind = ResolveProgram(CommandProcessor);
    }
    if (CommandProcessor.Empty() || kind == ProgramNotFound) {
        CommandProcessor = "COMMAND.COM";
        // Parameters from COMSPEC belonged to the processor that was not found.
        CommandProcessorParameters.Clear();
        kind = ResolveProgram(CommandProcessor);
    }
    if (kind <= ProgramNotFound) CommandProcessor.Clear();
}

bool FindSwapDirectory(Text& directory) {
    Text candidates[] = {GetEnvironmentValue("TMP"), GetEnvironmentValue("TEMP"), Text(".\\"), Text("\\")};
    for (Text& candidate : candidates) {
        candidate.Truncate(MaxProgramPath);
        if (candidate.Empty()) continue;
        Text drive, folder, name, extension, full;
        int bits = CheckPath(candidate, false, drive, folder, name, extension, full);
        // A negative error has high bits set as well, so the sign is tested before the masks.
        if (bits > 0 && (bits & PathIsDirectory) && !(bits & PathReadOnly)) {
            directory = full;
            return true;
        }
    }
    return false;
}

bool SplitRedirection(Text& parameters, Text& stdinName, Text& stdoutName, Text& stderrName) {
    int start = 0;
    for (int i = 1; i <= parameters.Length() && start == 0; ++i)
        if (parameters.At(i) == '<' || parameters.At(i) == '>') start = i;
    if (start == 0) return true;
    bool named[3] = {false, false, false};
    Text* names[3] = {&stdinName, &stdoutName, &stderrName};
    int at = start;
    while (true) {
        // This character is '<' or '>' on every pass: the scan above or the test at the loop's end
        // has made sure of it.
        uint8_t c = parameters.At(at++);
        int handle = 0;
        bool append = false;
        // ">&>ERR.LOG" gives handle 2 with append, stored as ">ERR.LOG"; the leading sign carries
        // the append mark to whoever opens the file.
        if (c == '>') {
            handle = 1;
            if (at <= parameters.Length() && parameters.At(at) == '&') {
                handle = 2;
                ++at;
            }
            if (at <= parameters.Length() && parameters.At(at) == '>') {
                append = true;
                ++at;
            }
        }
        while (at <= parameters.Length() && IsBlank(parameters.At(at))) ++at;
        Text name;
        while (at <= parameters.Length() && !IsSeparator(parameters.At(at)))
            name += static_cast<char>(parameters.At(at++));
        if (name.Empty() || named[handle]) return false;
        *names[handle] = append ? Text(">") + name : name;
        named[handle] = true;
        while (at <= parameters.Length() && IsBlank(parameters.At(at))) ++at;
        if (at > parameters.Length() || (parameters.At(at) != '<' && parameters.At(at) != '>')) {
            // The cut is made at the first sign and only on success; after a failure the
            // parameters are intact, though some names may already be set.
            parameters.Truncate(start - 1);
            return true;
        }
    }
}
