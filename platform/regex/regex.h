// Regular expressions over RE2: linear-time matching, Perl-like syntax without look-around or
// back-references, UTF-8 text. Inline flags such as (?i), (?s), (?m) and (?U) work inside
// patterns.
//
// A compiled Regex is immutable, cheap to copy and may be used from many threads at once.
// Views returned in a Match point into the searched text and live as long as it does.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace re2 {
class RE2;
}

namespace quillon::regex {

struct CompileOptions {
  bool case_insensitive = false;  // as if the pattern began with (?i)
};

// One match: group 0 is the whole match, groups 1..n the numbered groups; a group that took no
// part in the match is nullopt.
class Match {
 public:
  std::string_view whole() const { return *groups_[0]; }
  std::size_t group_count() const { return groups_.size() - 1; }
  // nullopt when the group did not take part or does not exist.
  std::optional<std::string_view> group(std::size_t index) const;
  std::optional<std::string_view> group(std::string_view name) const;
  // Byte offsets of the whole match in the searched text.
  std::size_t begin() const { return begin_; }
  std::size_t end() const { return begin_ + groups_[0]->size(); }

 private:
  friend class Regex;
  std::vector<std::optional<std::string_view>> groups_;
  std::shared_ptr<const re2::RE2> re_;  // for names
  std::size_t begin_ = 0;
};

class Regex {
 public:
  const std::string& pattern() const;
  // Number of capturing groups, named ones included.
  std::size_t group_count() const;

  // True when the pattern matches anywhere in `text`.
  bool search(std::string_view text) const;
  // True when the pattern matches the whole of `text`.
  bool full_match(std::string_view text) const;
  // The leftmost match starting at or after byte `start` (the text before `start` still counts
  // for ^, \b and the like), or nullopt. Requires: start <= text.size().
  std::optional<Match> find(std::string_view text, std::size_t start = 0) const;
  // Every non-overlapping match, left to right; an empty match right where the previous match
  // ended is not reported.
  std::vector<Match> find_all(std::string_view text) const;

  // Replaces every match of find_all() by `replacement`, in which $name or $number inserts that
  // group (the name is the longest run of letters, digits and underscores after the $), ${name}
  // does the same with the name in braces, and $$ inserts one $; a group that does not exist or
  // took no part inserts nothing; a $ followed by anything else is copied as it is.
  std::string replace_all(std::string_view text, std::string_view replacement) const;

 private:
  friend Result<Regex> compile(std::string_view pattern, CompileOptions options);
  explicit Regex(std::shared_ptr<const re2::RE2> re) : re_(std::move(re)) {}

  std::shared_ptr<const re2::RE2> re_;
};

// Compiles `pattern`. Fails with RE2's own description of the error, such as
// "missing ): (abc".
Result<Regex> compile(std::string_view pattern, CompileOptions options = {});

// `literal` with every regular-expression metacharacter escaped, so that it matches itself.
std::string quote(std::string_view literal);

}  // namespace quillon::regex
