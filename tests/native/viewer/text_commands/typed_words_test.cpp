#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace qv::viewer::text_commands {
namespace {

struct ListedWord {
    std::string_view word;
    bool after_blank;
};

// The console words of the command list as it stands.
constexpr ListedWord kListedWords[] = {
#define QV_TYPED(word, Syntax, usage) {word, std::string_view(#Syntax).starts_with("SwitchAfterBlank")},
#include "viewer/commands/command_list.inc"
};

// The words are tried in list order, which decides nothing only while no
// word begins a longer one that it would take: a word that does must need
// the blank after it.
TEST(TypedWords, NoListedWordTakesTheLinesOfALongerOne) {
    std::set<std::string_view> seen;
    for (const ListedWord& word : kListedWords) {
        EXPECT_TRUE(seen.insert(word.word).second) << "listed twice: " << word.word;
        for (const ListedWord& longer : kListedWords) {
            if (longer.word == word.word || !longer.word.starts_with(word.word)) continue;
            EXPECT_TRUE(word.after_blank) << word.word << " would take the lines of " << longer.word;
        }
    }
    EXPECT_GT(std::size(kListedWords), 40u);
}

}  // namespace
}  // namespace qv::viewer::text_commands
