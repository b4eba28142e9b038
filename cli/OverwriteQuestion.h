#pragma once
// What pellarc extract does when an entry's file is already there, either
// from before or written by an earlier entry of the same run:
//
//   -o / --overwrite      replace it;
//   -n / --no-overwrite   keep it, quietly (not a failure);
//   neither, on a terminal: ask per file,
//       replace "PATH"? [y]es, [n]o, [A]ll, [N]one, [r]ename:
//     where All and None answer every later question too, and rename puts
//     the entry beside it under the first free name "NAME (2).EXT",
//     "NAME (3).EXT", ...; an answer the user declines is no failure, and
//     the end of the input answers None;
//   neither, without a terminal: keep it and report it (a failure, exit 1),
//     so that a script never loses a file and never waits for an answer.
#include <filesystem>
#include <initializer_list>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace cli {

class OverwriteQuestion {
 public:
  enum class Policy { Replace, Keep, Ask, Report };
  enum class Decision { Replace, Skip, Rename, Report };

  // `answers` is where a question's answers come from, for Ask; questions
  // go to `err`.
  OverwriteQuestion(Policy policy, std::istream* answers, std::ostream& err)
      : policy_(policy), answers_(answers), err_(err) {}

  // What to do with the existing file `shown` (as the user knows it).
  Decision Decide(const std::string& shown);

  // The paths an extraction wrote. They are asked about only when a file is
  // found in the way, which most runs never meet: adding one only appends
  // its bytes, and the index that answers questions is built on the first
  // question (a set of 65,000 paths cost more than writing their files).
  class PathSet {
   public:
    PathSet() = default;
    PathSet(std::initializer_list<std::filesystem::path> paths) {
      for (const auto& path : paths) insert(path);
    }
    void insert(const std::filesystem::path& path) {
      ends_.push_back(bytes_.size() + path.native().size());
      bytes_ += path.native();
    }
    size_t count(const std::filesystem::path& path) const;

   private:
    std::filesystem::path::string_type bytes_;
    std::vector<size_t> ends_;
    // Of the paths before `indexed_`.
    mutable std::unordered_set<std::string_view> index_;
    mutable size_t indexed_ = 0;
    mutable const char* indexedFrom_ = nullptr;
  };

  // The first name "NAME (n).EXT" beside `taken` (n = 2, 3, ...) that names
  // nothing on disk and is not in `used`; none when no name fits.
  static std::optional<std::filesystem::path> FreeName(const std::filesystem::path& taken,
                                                       const PathSet& used);

 private:
  Policy policy_;
  std::istream* answers_;
  std::ostream& err_;
};

}  // namespace cli
