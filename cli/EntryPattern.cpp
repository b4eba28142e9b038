#include "cli/EntryPattern.h"

#include <string>

#include "platform/TextCompare.h"

namespace cli {
namespace {

// The character at text[i] (a whole UTF-8 sequence; a stray byte stands
// alone), and moves i past it.
std::string_view nextChar(std::string_view text, size_t& i) {
  const size_t start = i++;
  if (static_cast<unsigned char>(text[start]) >= 0xC0) {
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(start, i - start);
}

// A character's code point, or the byte itself for what is not UTF-8, for
// comparing against a range.
uint32_t codePoint(std::string_view c) {
  const auto lead = static_cast<unsigned char>(c[0]);
  if (c.size() == 1) return lead;
  uint32_t value = lead & (0x3F >> (c.size() - 1));
  for (size_t k = 1; k < c.size(); ++k) value = value << 6 | (static_cast<unsigned char>(c[k]) & 0x3F);
  return value;
}

// Matches the set at pattern[p] (just past "[") against `c`. On return p is
// past the closing "]". False in `wellFormed` when there is no closing
// "]": the "[" is then an ordinary character.
bool matchSet(std::string_view pattern, size_t& p, std::string_view c, bool& wellFormed) {
  size_t i = p;
  bool negate = false;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
    negate = true;
    ++i;
  }
  const uint32_t value = codePoint(c);
  bool found = false;
  bool first = true;
  while (i < pattern.size() && (pattern[i] != ']' || first)) {
    first = false;
    if (pattern[i] == '\\' && i + 1 < pattern.size()) ++i;
    const uint32_t low = codePoint(nextChar(pattern, i));
    uint32_t high = low;
    if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
      ++i;
      if (pattern[i] == '\\' && i + 1 < pattern.size()) ++i;
      high = codePoint(nextChar(pattern, i));
    }
    if (low <= value && value <= high) found = true;
  }
  wellFormed = i < pattern.size();
  if (!wellFormed) return false;
  p = i + 1;
  return found != negate;
}

// Matches the element at pattern[p] (anything but "*") against the
// character at text[t]; on success moves both past them.
bool matchOne(std::string_view pattern, size_t& p, std::string_view text, size_t& t) {
  size_t nextT = t;
  const std::string_view c = nextChar(text, nextT);
  size_t q = p + 1;
  if (pattern[p] != '?') {
    bool wellFormed = false;
    if (pattern[p] == '[') {
      const bool inSet = matchSet(pattern, q, c, wellFormed);
      if (wellFormed && !inSet) return false;
    }
    if (!wellFormed) {
      q = p;
      if (pattern[q] == '\\' && q + 1 < pattern.size()) ++q;
      if (nextChar(pattern, q) != c) return false;
    }
  }
  p = q;
  t = nextT;
  return true;
}

// Both already case-folded.
bool matchFolded(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0;
  // Where to go on after the last "*" when what followed it failed: the
  // "*" then takes one character more. An earlier "*" never needs to take
  // more, since the last one takes "/" as well.
  size_t starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      while (p < pattern.size() && pattern[p] == '*') ++p;
      starP = p;
      starT = t;
      continue;
    }
    if (p < pattern.size() && matchOne(pattern, p, text, t)) continue;
    if (starP == std::string_view::npos) return false;
    nextChar(text, starT);
    p = starP;
    t = starT;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool IsPattern(std::string_view argument) {
  for (size_t i = 0; i < argument.size(); ++i) {
    const char c = argument[i];
    if (c == '\\') {
      ++i;
    } else if (c == '*' || c == '?' || c == '[') {
      return true;
    }
  }
  return false;
}

bool PatternMatches(std::string_view pattern, std::string_view text) {
  return matchFolded(FoldCase(pattern), FoldCase(text));
}

bool PatternSelects(std::string_view pattern, std::string_view rawPath) {
  const std::string folded = FoldCase(pattern);
  const std::string path = FoldCase(rawPath);
  std::string_view whole = path;
  if (!whole.empty() && whole.back() == '/') whole.remove_suffix(1);
  if (matchFolded(folded, whole) || matchFolded(folded, path)) return true;
  for (size_t slash = path.find('/'); slash < whole.size(); slash = path.find('/', slash + 1)) {
    if (matchFolded(folded, std::string_view(path).substr(0, slash)) ||
        matchFolded(folded, std::string_view(path).substr(0, slash + 1))) {
      return true;
    }
  }
  return false;
}

}  // namespace cli
