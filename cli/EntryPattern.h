#pragma once
// Shell-style patterns in ENTRY arguments: "*" for any run of characters
// ("/" too, as unzip and bsdtar take it, so "*.txt" finds text files in
// every folder), "?" for one character, "[...]" for one of a set or range
// ("[!...]" or "[^...]" for one outside it), and "\" to take the next
// character as it is. Letter case is ignored, as everywhere entries are
// compared. Characters are UTF-8 characters, not bytes.
#include <string_view>

namespace cli {

// Whether `argument` holds a "*", "?" or "[" not escaped by "\"; an argument
// without one is an entry path, taken as typed (backslashes and all).
bool IsPattern(std::string_view argument);

// Whether `pattern` matches all of `text`.
bool PatternMatches(std::string_view pattern, std::string_view text);

// Whether `pattern` selects the entry whose raw path is `rawPath`: it matches
// the path (a folder's with or without its "/"), or one of the folders on the
// way, which stand for everything below them.
bool PatternSelects(std::string_view pattern, std::string_view rawPath);

}  // namespace cli
