#include "platform/html/input_bounds.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/base/ascii.h"

namespace quillon::html::internal {
namespace {

constexpr std::string_view kVoid[] = {
    "area", "base",  "basefont", "bgsound", "br",   "col",   "embed",  "frame", "hr", "image",
    "img",  "input", "keygen",   "link",    "meta", "param", "source", "track", "wbr"};
// Elements whose start tag closes an open one of their kind (or that the tree builder keeps
// once), so that a run of them does not nest.
constexpr std::string_view kSelfLimiting[] = {
    "html", "head", "body", "p",     "li",    "dt",    "dd",       "option",
    "tr",   "td",   "th",   "thead", "tbody", "tfoot", "colgroup", "caption"};
constexpr std::string_view kFormatting[] = {"a",    "b", "big",   "code",   "em",     "font", "i",
                                            "nobr", "s", "small", "strike", "strong", "tt",   "u"};
// Elements whose content the tokenizer reads as text up to their end tag (in HTML content).
constexpr std::string_view kRawText[] = {"script",  "style",    "xmp",      "iframe",
                                         "noembed", "noframes", "textarea", "title"};

template <std::size_t N>
bool is_one_of(std::string_view name, const std::string_view (&names)[N]) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

class Scanner {
 public:
  explicit Scanner(std::string_view html) : in_(html) {}

  BoundedInput run() {
    BoundedInput out;
    out.original = in_;
    if (in_.size() > kMaxParseBytes) {
      std::size_t end = kMaxParseBytes;
      while (end > 0 && (static_cast<unsigned char>(in_[end]) & 0xC0) == 0x80) --end;
      in_ = in_.substr(0, end);
      out.bounds.bytes_cut = true;
      changed_ = true;
    }
    scan();
    out.bounds.attributes_cut = attributes_cut_;
    out.bounds.nesting_cut = nesting_cut_;
    if (changed_) {
      rewritten_.append(in_.substr(copied_));
      out.rewritten = std::move(rewritten_);
      out.changed = true;
    }
    return out;
  }

 private:
  char at(std::size_t i) const { return i < in_.size() ? in_[i] : '\0'; }

  // Copies the input up to `end` to the output, which is then written by hand.
  void copy_to(std::size_t end) {
    changed_ = true;
    rewritten_.append(in_.substr(copied_, end - copied_));
    copied_ = end;
  }

  void scan() {
    std::size_t i = 0;
    while (true) {
      i = in_.find('<', i);
      if (i == std::string_view::npos) return;
      const char c = at(i + 1);
      if (c == '!') {
        i = skip_markup_declaration(i);
      } else if (c == '?') {
        i = skip_past(i + 2, ">");
      } else if (c == '/') {
        if (is_alpha(at(i + 2))) {
          i = end_tag(i);
        } else if (at(i + 2) == '>') {
          i += 3;
        } else {
          i = i + 2 >= in_.size() ? in_.size() : skip_past(i + 2, ">");
        }
      } else if (is_alpha(c)) {
        i = start_tag(i);
      } else {
        ++i;
      }
      if (i >= in_.size()) return;
    }
  }

  // One past the first `token` at or after `from`, or the end of the input.
  std::size_t skip_past(std::size_t from, std::string_view token) const {
    const std::size_t at = in_.find(token, from);
    return at == std::string_view::npos ? in_.size() : at + token.size();
  }

  // "<!--" comments end at the earliest end the tokenizer accepts ("<!-->", "<!--->", "-->",
  // "--!>"); anything else after "<!" (a doctype, CDATA outside foreign content) ends at ">".
  // CDATA in foreign content ends later, at "]]>": ending it early only makes tags of its text.
  std::size_t skip_markup_declaration(std::size_t i) const {
    if (in_.compare(i + 2, 2, "--") != 0) return skip_past(i + 2, ">");
    const std::size_t body = i + 4;
    if (at(body) == '>') return body + 1;
    if (at(body) == '-' && at(body + 1) == '>') return body + 2;
    return std::min(skip_past(body, "-->"), skip_past(body, "--!>"));
  }

  std::string read_name(std::size_t& p) const {
    std::string name;
    while (p < in_.size() && !is_space(in_[p]) && in_[p] != '/' && in_[p] != '>') {
      name.push_back(ascii_lower(in_[p++]));
    }
    return name;
  }

  void skip_space(std::size_t& p) const {
    while (p < in_.size() && is_space(in_[p])) ++p;
  }

  // Reads the attributes of the tag whose name ends at p, dropping those past the bound. Answers
  // one past the tag's ">", or npos when the input ends inside the tag (the tokenizer then drops
  // the tag). `attributes` receives the text of the kept attributes, for formatting elements.
  std::size_t read_attributes(std::size_t p, bool& self_closing, std::string_view& attributes) {
    const std::size_t first = p;
    std::size_t count = 0;
    std::size_t cut_from = std::string_view::npos;
    while (true) {
      skip_space(p);
      if (p >= in_.size()) return std::string_view::npos;
      if (in_[p] == '>') break;
      if (in_[p] == '/') {
        if (at(p + 1) == '>') {
          self_closing = true;
          break;
        }
        ++p;
        continue;
      }
      if (++count == kMaxAttributesPerElement + 1) cut_from = p;
      ++p;  // a first "=" belongs to the name
      while (p < in_.size() && !is_space(in_[p]) && in_[p] != '/' && in_[p] != '>' &&
             in_[p] != '=') {
        ++p;
      }
      skip_space(p);
      if (at(p) != '=') continue;
      ++p;
      skip_space(p);
      const char quote = at(p);
      if (quote == '"' || quote == '\'') {
        const std::size_t close = in_.find(quote, p + 1);
        if (close == std::string_view::npos) return std::string_view::npos;
        p = close + 1;
      } else {
        while (p < in_.size() && !is_space(in_[p]) && in_[p] != '>') ++p;
      }
    }
    const std::size_t end = p + (self_closing ? 2 : 1);
    if (cut_from == std::string_view::npos) {
      attributes = in_.substr(first, p - first);
      return end;
    }
    attributes = in_.substr(first, cut_from - first);
    copy_to(cut_from);
    rewritten_.append(self_closing ? "/>" : ">");
    copied_ = end;
    attributes_cut_ = true;
    return end;
  }

  // The depth the tree builder could have reached: open elements plus active formatting ones.
  std::size_t depth() const { return open_.size() + formatting_.size(); }

  // Closes an element at once after its start tag, which ends at `end`.
  void flatten(const std::string& name, std::size_t end) {
    copy_to(end);
    rewritten_.append("</" + name + ">");
    nesting_cut_ = true;
  }

  // Raw-text content is skipped only where the tokenizer surely reads it as text: outside
  // foreign content, and outside the elements whose modes ignore such start tags.
  bool raw_text_possible() const { return special_open_ == 0; }
  static bool is_special(std::string_view name) {
    return name == "svg" || name == "math" || name == "select" || name == "frameset";
  }

  // One past the end of the raw text that starts at `from`: the position of its end tag.
  std::size_t raw_text_end(std::size_t from, const std::string& name) const {
    for (std::size_t p = in_.find("</", from); p != std::string_view::npos;
         p = in_.find("</", p + 2)) {
      std::size_t k = 0;
      while (k < name.size() && ascii_lower(at(p + 2 + k)) == name[k]) ++k;
      const char after = at(p + 2 + name.size());
      if (k == name.size() && (is_space(after) || after == '/' || after == '>')) return p;
    }
    return in_.size();
  }

  void open_formatting(const std::string& name, std::string_view attributes) {
    const std::string key = name + " " + std::string(attributes);
    // As the tree builder does: a new <a> or <nobr> first ends the open one, and at most three
    // entries with the same tag and attributes stay in the list.
    if (name == "a" || name == "nobr") close_formatting(name);
    if (std::count(formatting_.begin(), formatting_.end(), key) >= 3) {
      formatting_.erase(std::find(formatting_.begin(), formatting_.end(), key));
      --formatting_count_[name];
    }
    formatting_.push_back(key);
    ++formatting_count_[name];
  }

  void close_formatting(const std::string& name) {
    std::size_t& count = formatting_count_[name];
    if (count == 0) return;
    for (auto it = formatting_.rbegin(); it != formatting_.rend(); ++it) {
      if (it->compare(0, name.size() + 1, name + " ") == 0) {
        formatting_.erase(std::next(it).base());
        --count;
        return;
      }
    }
  }

  std::size_t start_tag(std::size_t i) {
    std::size_t p = i + 1;
    const std::string name = read_name(p);
    bool self_closing = false;
    std::string_view attributes;
    const std::size_t end = read_attributes(p, self_closing, attributes);
    if (end == std::string_view::npos) return in_.size();
    if (is_one_of(name, kVoid) || is_one_of(name, kSelfLimiting)) return end;
    if (raw_text_possible() && name == "plaintext") return in_.size();
    if (raw_text_possible() && is_one_of(name, kRawText)) return raw_text_end(end, name);
    if (self_closing && (name == "svg" || name == "math" || !raw_text_possible())) return end;
    if (depth() >= kMaxNestingDepth) {
      flatten(name, end);
      return end;
    }
    if (is_one_of(name, kFormatting)) {
      open_formatting(name, attributes);
    } else {
      open_.push_back(name);
      ++open_count_[name];
      if (is_special(name)) ++special_open_;
    }
    return end;
  }

  std::size_t end_tag(std::size_t i) {
    std::size_t p = i + 2;
    const std::string name = read_name(p);
    bool self_closing = false;
    std::string_view attributes;
    const std::size_t end = read_attributes(p, self_closing, attributes);
    if (end == std::string_view::npos) return in_.size();
    if (is_one_of(name, kFormatting)) {
      close_formatting(name);
      return end;
    }
    auto it = open_count_.find(name);
    if (it == open_count_.end() || it->second == 0) return end;
    while (!open_.empty()) {
      const std::string top = std::move(open_.back());
      open_.pop_back();
      --open_count_[top];
      if (is_special(top)) --special_open_;
      if (top == name) break;
    }
    return end;
  }

  std::string_view in_;
  std::string rewritten_;
  std::size_t copied_ = 0;  // input before this offset is in rewritten_ (once changed_)
  bool changed_ = false;
  bool attributes_cut_ = false;
  bool nesting_cut_ = false;
  std::vector<std::string> open_;  // counted open elements, innermost last
  std::unordered_map<std::string, std::size_t> open_count_;
  std::size_t special_open_ = 0;         // open svg, math, select and frameset elements
  std::vector<std::string> formatting_;  // "name attributes" of active formatting elements
  std::unordered_map<std::string, std::size_t> formatting_count_;  // entries per name
};

}  // namespace

BoundedInput bound_input(std::string_view html) { return Scanner(html).run(); }

}  // namespace quillon::html::internal
