/*
 * Prepares the host shell that stands in for the DOS command processor, either for one command or
 * for an interactive session with a DOS prompt. An interactive run translates PROMPT for the kind
 * of shell found, writes a temporary start-up file that loads the user's own settings before
 * setting that prompt, and points the shell at it. The caller then runs the program and passes the
 * start-up file's name to RemoveStartupFile.
 */
#include "platform/host/command_processor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace {

std::string ValueOf(const std::vector<std::string>& environment, std::string_view name) {
    for (const std::string& entry : environment) {
        size_t equals = entry.find('=');
        // The equals sign must stand right after the name, so PROMPT does not match an entry
        // PROMPTX=. A missing entry and an empty one both give an empty string.
        if (equals == name.size() && entry.compare(0, equals, name) == 0) return entry.substr(equals + 1);
    }
    return "";
}

// Takes out each entry of that name, so that the one added afterwards is the only one the shell
// can find.
void Drop(std::vector<std::string>& environment, std::string_view name) {
    std::erase_if(environment, [&](const std::string& entry) {
        return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
               entry[name.size()] == '=';
    });
}

std::string HostShell(const std::vector<std::string>& environment) {
    std::string shell = ValueOf(environment, "SHELL");
    if (shell.empty() && std::getenv("SHELL") != nullptr) shell = std::getenv("SHELL");
    // Only an absolute path to something executable is accepted, which also ensures the slash that
    // CommandProcessorProgram cuts the name at.
    if (shell.empty() || shell[0] != '/' || access(shell.c_str(), X_OK) != 0) shell = "/bin/sh";
    return shell;
}

// A literal character of the prompt, protected from the shell's prompt expansion.
void AppendLiteral(std::string& out, char c, PromptFlavour flavour) {
    bool bash = flavour == PromptFlavour::Bash;
    if (flavour == PromptFlavour::Zsh) {
        // Its start-up file switches parameter and history expansion in prompts off.
        out += c == '%' ? std::string("%%") : std::string(1, c);
        return;
    }
    // Bash reads its prompt twice, first for backslash codes and then for expansions, so a literal
    // backslash needs four: four become two, then one. The Posix flavour has just the second pass
    // and needs two.
    switch (c) {
        case '\\':
            out += bash ? "\\\\\\\\" : "\\\\";
            break;
        case '$':
            out += bash ? "\\\\$" : "\\$";
            break;
        case '`':
            out += bash ? "\\\\`" : "\\`";
            break;
        case '!':
            out += "!!";
            break;
        default:
            out += c;
    }
}

std::string TimeNow(const char* format) {
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char text[64];
    strftime(text, sizeof text, format, &local);
    return text;
}

// Single-quoted for the start-up file.
std::string Quoted(const std::string& text) {
    std::string out = "'";
    // A quote closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

std::string TranslateDosPrompt(std::string_view prompt, PromptFlavour flavour) {
    if (prompt.empty()) prompt = "$p$g";
    bool bash = flavour == PromptFlavour::Bash;
    bool zsh = flavour == PromptFlavour::Zsh;
    std::string out;
    for (size_t i = 0; i < prompt.size(); ++i) {
        // A dollar sign at the very end has no code after it and is shown as itself.
        if (prompt[i] != '$' || i + 1 == prompt.size()) {
            AppendLiteral(out, prompt[i], flavour);
            continue;
        }
        char code = prompt[++i];
        if (code >= 'A' && code <= 'Z') code = static_cast<char>(code - 'A' + 'a');
        switch (code) {
            case '_':
                out += '\n';
                break;
            case 'p':
                // Added without escaping, because the shell must expand it at each prompt. Zsh
                // gets its own code, since its start-up file turns parameter expansion in prompts
                // off.
                out += zsh ? "%/" : "${PWD}";
                break;
            case 'g':
                out += '>';
                break;
            case 'l':
                out += '<';
                break;
            case 'b':
                out += '|';
                break;
            case 'q':
                out += '=';
                break;
            case '$':
                AppendLiteral(out, '$', flavour);
                break;
            case 't':
                // The Posix flavour gets the time at which the prompt is translated, as fixed
                // text; the other two show the current time at each prompt.
                out += bash ? "\\t" : zsh ? "%*" : TimeNow("%H:%M:%S");
                break;
            case 'd':
                out += bash ? "\\D{%a %m-%d-%Y}" : zsh ? "%D{%a %m-%d-%Y}" : TimeNow("%a %m-%d-%Y");
                break;
            case 'n':
                out += 'C';
                break;
            case 'v':
                out += "MS-DOS Version 6.22";
                break;
            case 'e':
                out += '\x1B';
                break;
            case 'h':
                out += '\b';
                break;
            default:
                break;  // DOS shows nothing for an unknown code
        }
    }
    return out;
}

// On false, `startupFile` is empty but `program` may be partly filled in, so it must not be run.
bool CommandProcessorProgram(const std::string& command, bool interactive,
                             std::vector<std::string> environment, HostProgram& program,
                             std::string& startupFile) {
    startupFile.clear();
    program.Path = HostShell(environment);
    std::string leaf = program.Path.substr(program.Path.find_last_of('/') + 1);
    program.Arguments = {program.Path};
    if (!interactive) {
        program.Arguments.push_back("-c");
        program.Arguments.push_back(command);
        program.Environment = std::move(environment);
        return true;
    }
    PromptFlavour flavour = leaf == "bash"  ? PromptFlavour::Bash
                            : leaf == "zsh" ? PromptFlavour::Zsh
                                            : PromptFlavour::Posix;
    std::string prompt = TranslateDosPrompt(ValueOf(environment, "PROMPT"), flavour);
    // zsh reads its start-up file from a directory ($ZDOTDIR/.zshrc), the others from a file.
    char directory[] = "/tmp/gantry-shell-XXXXXX";
    // These are arrays because mkdtemp and mkstemp write the name they choose over the X's.
    char path[] = "/tmp/gantry-shell-XXXXXX";
    int fd = -1;
    std::string file;
    if (flavour == PromptFlavour::Zsh) {
        if (mkdtemp(directory) == nullptr) return false;
        startupFile = directory;
        file = startupFile + "/.zshrc";
        fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    } else {
        fd = mkstemp(path);
        startupFile = file = fd < 0 ? "" : path;
    }
    FILE* stream = fd < 0 ? nullptr : fdopen(fd, "w");
    if (stream == nullptr) {
        // Once fdopen succeeds the stream owns the descriptor and fclose closes it; only when it
        // fails must the descriptor be closed here.
        if (fd >= 0) close(fd);
        RemoveStartupFile(startupFile);
        startupFile.clear();
        return false;
    }
    // The file removes itself once read; the door removes it after the run too.
    std::string text = "rm -rf -- " + Quoted(startupFile) + "\n";
    if (flavour == PromptFlavour::Bash) {
        text += "if [ -f \"$HOME/.bashrc\" ]; then . \"$HOME/.bashrc\"; fi\n";
        // Bash runs PROMPT_COMMAND before each prompt, and one set by the user's file could
        // replace PS1 again.
        text += "PROMPT_COMMAND=\n";
        // Bash wants its long options ahead of the single-letter ones, so --rcfile has to come
        // before -i.
        program.Arguments.push_back("--rcfile");
        program.Arguments.push_back(startupFile);
        program.Arguments.push_back("-i");
    } else if (flavour == PromptFlavour::Zsh) {
        std::string previous = ValueOf(environment, "ZDOTDIR");
        // The user's own ZDOTDIR is put back before their .zshrc is looked for; otherwise this
        // start-up file would find itself.
        text += previous.empty() ? "unset ZDOTDIR\n" : "ZDOTDIR=" + Quoted(previous) + "\n";
        text += "if [ -f \"${ZDOTDIR:-$HOME}/.zshrc\" ]; then . \"${ZDOTDIR:-$HOME}/.zshrc\"; fi\n";
        // This follows the user's file, which may have turned these options on or added functions
        // that reset the prompt.
        text += "unsetopt prompt_subst prompt_bang\nprecmd_functions=()\n";
        Drop(environment, "ZDOTDIR");
        environment.push_back("ZDOTDIR=" + startupFile);
        program.Arguments.push_back("-i");
    } else {
        std::string previous = ValueOf(environment, "ENV");
        if (!previous.empty())
            text += "if [ -f " + Quoted(previous) + " ]; then . " + Quoted(previous) + "; fi\n";
        Drop(environment, "ENV");
        environment.push_back("ENV=" + startupFile);
        program.Arguments.push_back("-i");
    }
    // Set after the user's file so that its prompt does not win. The single quotes keep ${PWD}
    // unexpanded until the prompt is shown.
    text += "PS1=" + Quoted(prompt) + "\n";
    text += "alias EXIT=exit\n";
    bool written = std::fputs(text.c_str(), stream) >= 0;
    // fclose stands first so that it runs even after a failed write. It also flushes the buffer,
    // so a full disk may show only here.
    written = std::fclose(stream) == 0 && written;
    if (!written) {
        RemoveStartupFile(startupFile);
        startupFile.clear();
        return false;
    }
    program.Environment = std::move(environment);
    return true;
}

void RemoveStartupFile(const std::string& startupFile) {
    if (startupFile.empty()) return;
    std::error_code ignored;
    // Handles both a single file and zsh's directory. Usually the shell has already removed it,
    // which remove_all does not treat as an error.
    std::filesystem::remove_all(startupFile, ignored);
}
