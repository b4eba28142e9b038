// Shell-style patterns against entry paths: what each wildcard takes, case,
// UTF-8 characters, escapes, malformed sets, and folders standing for what
// is below them.
#include "cli/EntryPattern.h"

#include <gtest/gtest.h>

namespace {

struct MatchCase {
  const char* name;
  const char* pattern;
  const char* text;
  bool matches;
};

// Lets gtest print the case name instead of raw struct bytes in failure messages.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class PatternMatches : public ::testing::TestWithParam<MatchCase> {};

TEST_P(PatternMatches, AsTheShellWould) {
  const MatchCase& c = GetParam();
  // The pattern and text are streamed so a failure shows the raw bytes involved.
  EXPECT_EQ(cli::PatternMatches(c.pattern, c.text), c.matches) << c.pattern << " / " << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cli, PatternMatches,
    ::testing::Values(
        MatchCase{"star_takes_nothing", "a*", "a", true},
        MatchCase{"star_takes_a_run", "a*z", "abcz", true},
        MatchCase{"star_takes_slashes", "*.txt", "a/b/c.txt", true},
        MatchCase{"star_needs_the_rest", "*.txt", "a.txt.gz", false},
        MatchCase{"stars_in_a_row", "a**b", "axxb", true},
        MatchCase{"star_backtracks", "*ab", "aab", true},
        MatchCase{"many_stars_do_not_explode", "*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        MatchCase{"question_mark_takes_one", "a?c", "abc", true},
        MatchCase{"question_mark_needs_one", "a?c", "ac", false},
        MatchCase{"question_mark_takes_a_utf8_character", "gr??e", "gr\xC3\xBC\xC3\x9F" "e", true},
        MatchCase{"question_mark_is_not_a_byte", "gr????e", "gr\xC3\xBC\xC3\x9F" "e", false},
        MatchCase{"case_ignored_ascii", "README.*", "readme.txt", true},
        MatchCase{"case_ignored_latin1", "\xC3\x9C*", "\xC3\xBC" "ber", true},
        MatchCase{"set", "[abc]x", "bx", true},
        MatchCase{"set_misses", "[abc]x", "dx", false},
        MatchCase{"range", "file[0-9]", "file7", true},
        MatchCase{"range_misses", "file[0-9]", "filex", false},
        MatchCase{"range_ignores_case", "[A-C]*", "bee", true},
        MatchCase{"negated_with_bang", "[!a]", "b", true},
        MatchCase{"negated_with_caret", "[^a]", "a", false},
        MatchCase{"bracket_first_in_set_is_a_member", "[]]", "]", true},
        MatchCase{"set_with_a_utf8_character", "[\xC3\xA4\xC3\xB6]", "\xC3\xB6", true},
        MatchCase{"unclosed_bracket_is_plain", "a[b", "a[b", true},
        MatchCase{"escaped_star_is_plain", "a\\*", "a*", true},
        MatchCase{"escaped_star_is_not_a_wildcard", "a\\*", "ab", false},
        MatchCase{"trailing_backslash_is_plain", "a\\", "a\\", true},
        MatchCase{"empty_pattern_matches_only_empty", "", "a", false},
        MatchCase{"star_alone_matches_anything", "*", "any/thing", true}),
    [](const auto& param) { return std::string(param.param.name); });

// A backslash makes the next character literal. In "a\\\\*" the backslash escapes a backslash, so
// the star stays a wildcard. "C:\\dir\\x" escapes only plain letters and holds no wildcard.
TEST(EntryPattern, OnlyUnescapedWildcardsMakeAPattern) {
  const struct {
    const char* argument;
    bool pattern;
  } cases[] = {{"notes.txt", false}, {"*.txt", true}, {"a?", true},    {"[ab]", true},
               {"a\\*", false},      {"a\\[b", false}, {"a\\\\*", true}, {"C:\\dir\\x", false}};
  for (const auto& c : cases) EXPECT_EQ(cli::IsPattern(c.argument), c.pattern) << c.argument;
}

// A path is selected when the pattern matches it or any leading folder of it. "b.*" fails because
// no leading part starts with b. "Photo?" against "Photosx" fails because ? takes one character,
// not two. "[p]hotos" passes since case is ignored.
TEST(EntryPattern, AFolderThatMatchesSelectsWhatIsBelowIt) {
  const struct {
    const char* pattern;
    const char* path;
    bool selects;
  } cases[] = {
      {"Pho*", "Photos/", true},          {"Pho*", "Photos/a/b.jpg", true},
      {"Photo?", "Photos/a/b.jpg", true}, {"Photo?/", "Photos/b.jpg", true},
      {"*/a", "Photos/a/b.jpg", true},    {"b.*", "Photos/a/b.jpg", false},
      {"Photo?", "Photosx/b.jpg", false}, {"[p]hotos", "Photos", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cli::PatternSelects(c.pattern, c.path), c.selects) << c.pattern << " / " << c.path;
  }
}

}  // namespace
