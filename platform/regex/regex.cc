/*
 * Wraps a compiled RE2 pattern shared through a const shared_ptr, so each Regex copy and each
 * Match it yields refer to one compiled object. find runs one unanchored search from an offset and
 * records each group either as a view into the caller's text or as nullopt when it took no part.
 * find_all repeats find, stepping past empty matches. replace_all copies the text between those
 * matches and expands $ references in the replacement for each one. Matches view the searched
 * text, so that text must outlive them.
 */
#include "platform/regex/regex.h"

#include <re2/re2.h>

#include <cassert>
#include <map>

namespace quillon::regex {
namespace {

// Only ASCII letters, digits and underscore extend a bare $name reference.
bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::size_t utf8_length(std::string_view text, std::size_t at) {
  auto lead = static_cast<unsigned char>(text[at]);
  // The length is judged by the lead byte alone: a stray continuation byte counts as one, and the
  // result is clipped to the bytes left.
  std::size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return std::min(n, text.size() - at);
}

// The group named or numbered by `reference`; nullopt when there is none or it took no part.
std::optional<std::string_view> group_by_reference(const Match& match, std::string_view reference) {
  bool numeric = !reference.empty();
  for (char c : reference) numeric = numeric && c >= '0' && c <= '9';
  if (!numeric) return match.group(reference);
  // A reference of more than nine digits is treated as no group, which keeps stoul within range.
  if (reference.size() > 9) return std::nullopt;
  return match.group(static_cast<std::size_t>(std::stoul(std::string(reference))));
}

void expand(std::string_view replacement, const Match& match, std::string& out) {
  std::size_t i = 0;
  while (i < replacement.size()) {
    char c = replacement[i];
    if (c != '$' || i + 1 == replacement.size()) {
      out.push_back(c);
      ++i;
      continue;
    }
    if (replacement[i + 1] == '$') {
      out.push_back('$');
      i += 2;
      continue;
    }
    std::string_view reference;
    std::size_t next = i + 1;
    if (replacement[i + 1] == '{') {
      std::size_t close = replacement.find('}', i + 2);
      if (close != std::string_view::npos) {
        reference = replacement.substr(i + 2, close - i - 2);
        next = close + 1;
      }
    } else {
      while (next < replacement.size() && is_word_char(replacement[next])) ++next;
      // The reference runs as far as word characters go: in "$1a" it is "1a", which is not all
      // digits and so is looked up as a name.
      reference = replacement.substr(i + 1, next - i - 1);
    }
    // This also covers "${" with no closing brace, which leaves next unchanged and writes the $
    // literally.
    if (next == i + 1) {  // "$" followed by nothing that names a group
      out.push_back('$');
      ++i;
      continue;
    }
    // A group that does not exist, or took no part, expands to nothing.
    if (auto group = group_by_reference(match, reference)) out.append(*group);
    i = next;
  }
}

}  // namespace

std::optional<std::string_view> Match::group(std::size_t index) const {
  return index < groups_.size() ? groups_[index] : std::nullopt;
}

std::optional<std::string_view> Match::group(std::string_view name) const {
  const std::map<std::string, int>& names = re_->NamedCapturingGroups();
  auto it = names.find(std::string(name));
  return it == names.end() ? std::nullopt : group(static_cast<std::size_t>(it->second));
}

const std::string& Regex::pattern() const { return re_->pattern(); }
std::size_t Regex::group_count() const {
  return static_cast<std::size_t>(re_->NumberOfCapturingGroups());
}

bool Regex::search(std::string_view text) const {
  return re_->Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED,
                    nullptr, 0);
}

bool Regex::full_match(std::string_view text) const {
  return re_->Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::ANCHOR_BOTH,
                    nullptr, 0);
}

std::optional<Match> Regex::find(std::string_view text, std::size_t start) const {
  assert(start <= text.size());
  std::vector<re2::StringPiece> pieces(group_count() + 1);
  // The whole text is passed with start as an offset, so ^ and \b still see the bytes before
  // start.
  if (!re_->Match(re2::StringPiece(text.data(), text.size()), start, text.size(), RE2::UNANCHORED,
                  pieces.data(), static_cast<int>(pieces.size()))) {
    return std::nullopt;
  }
  Match match;
  match.re_ = re_;
  match.begin_ = static_cast<std::size_t>(pieces[0].data() - text.data());
  match.groups_.reserve(pieces.size());
  for (const re2::StringPiece& piece : pieces) {
    // RE2 leaves a group that took no part as a null piece; an empty group that did take part
    // points into the text.
    if (piece.data() == nullptr)
      match.groups_.push_back(std::nullopt);
    else
      match.groups_.push_back(std::string_view(piece.data(), piece.size()));
  }
  return match;
}

std::vector<Match> Regex::find_all(std::string_view text) const {
  std::vector<Match> matches;
  std::size_t position = 0;
  std::optional<std::size_t> previous_end;
  // For a* on "baa", the empty match at 0 is kept and the search steps one byte. Then "aa" at 1 is
  // kept and position moves to 3. The empty match at 3 touches the previous end, so it is dropped,
  // and the loop stops at the end of the text.
  while (position <= text.size()) {
    std::optional<Match> match = find(text, position);
    if (!match) break;
    bool empty = match->begin() == match->end();
    if (!(empty && previous_end == match->begin())) {
      previous_end = match->end();
      matches.push_back(std::move(*match));
    }
    if (!empty) {
      position = matches.back().end();
    } else {
      if (match->begin() >= text.size()) break;
      // Stepping a whole UTF-8 character keeps the next search from starting inside a multi-byte
      // sequence.
      position = match->begin() + utf8_length(text, match->begin());
    }
  }
  return matches;
}

std::string Regex::replace_all(std::string_view text, std::string_view replacement) const {
  std::string out;
  std::size_t copied = 0;
  for (const Match& match : find_all(text)) {
    // Matches arrive in ascending, non-overlapping order, so copied only moves forward.
    out.append(text.substr(copied, match.begin() - copied));
    expand(replacement, match, out);
    copied = match.end();
  }
  out.append(text.substr(copied));
  return out;
}

Result<Regex> compile(std::string_view pattern, CompileOptions options) {
  RE2::Options re2_options;
  re2_options.set_log_errors(false);  // the error text travels in the Result instead
  re2_options.set_case_sensitive(!options.case_insensitive);
  auto re = std::make_shared<const re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()),
                                             re2_options);
  // A pattern that RE2 refuses fails with RE2's own error text.
  if (!re->ok()) return fail(re->error());
  return Regex(std::move(re));
}

std::string quote(std::string_view literal) {
  return RE2::QuoteMeta(re2::StringPiece(literal.data(), literal.size()));
}

}  // namespace quillon::regex
