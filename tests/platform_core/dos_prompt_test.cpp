// DOS prompt codes as the host shells' prompts.
#include <gtest/gtest.h>

#include "platform/host/command_processor.h"

namespace {

// The flavours differ in more than the directory code. $p becomes ${PWD} for Posix and Bash but %/
// for Zsh, and $$ yields one backslash before the dollar sign in Posix but two in Bash.
TEST(DosPromptTest, CodesBecomeEachShellsOwnPromptText) {
    struct {
        const char* Prompt;
        PromptFlavour Flavour;
        const char* Expected;
    } cases[] = {
        {"Type \"EXIT\"$_$p$g", PromptFlavour::Posix, "Type \"EXIT\"\n${PWD}>"},
        {"Type \"EXIT\"$_$p$g", PromptFlavour::Bash, "Type \"EXIT\"\n${PWD}>"},
        {"Type \"EXIT\"$_$P$G", PromptFlavour::Zsh, "Type \"EXIT\"\n%/>"},
        {"$l$b$q$$$e$h", PromptFlavour::Posix, "<|=\\$\x1B\b"},
        {"$$", PromptFlavour::Bash, "\\\\$"},
        {"100%", PromptFlavour::Zsh, "100%%"},
        {"a\\b`c`!", PromptFlavour::Posix, "a\\\\b\\`c\\`!!"},
        {"$t $d", PromptFlavour::Bash, "\\t \\D{%a %m-%d-%Y}"},
        {"$x$n:", PromptFlavour::Posix, "C:"},  // an unknown code shows nothing
        {"", PromptFlavour::Posix, "${PWD}>"},  // DOS's own prompt
        {"end$", PromptFlavour::Posix, "end\\$"},
    };
    // The raw prompt is added to the failure message because the comparison alone would not tell
    // which row broke.
    for (const auto& c : cases) EXPECT_EQ(TranslateDosPrompt(c.Prompt, c.Flavour), c.Expected) << c.Prompt;
}

}  // namespace
