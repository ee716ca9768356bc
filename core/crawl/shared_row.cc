#include "core/crawl/shared_row.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "core/crawl/parallel_for.h"

namespace quillon::crawl {

// The compact form is bytes of this file's own, for this process only (never stored or sent):
// numbers as LEB128 varints, the double as its 8 bytes, strings as a length and their bytes.
// A URL is coded against the one before it (the row's own URL for the first): the length of the
// prefix they share, then the rest. The short texts that recur from row to row (tabs, issue
// names and texts, content types, indexability...) are numbers into a process-wide vocabulary.
struct SharedRow::Held {
  std::string bytes;
};

namespace {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};

// The recurring texts, each held once for the process. Bounded: past kMaxWords texts, or for a
// text longer than kMaxWordLength, the text is written out in the row itself.
class Vocabulary {
 public:
  static constexpr std::size_t kMaxWords = 16384;
  static constexpr std::size_t kMaxWordLength = 160;

  static Vocabulary& shared() {
    static Vocabulary* vocabulary = new Vocabulary();  // never destroyed: pool threads read it
    return *vocabulary;
  }

  // The word's number plus one, or 0 when it is not in the vocabulary and cannot be added. Rows
  // are made on many threads at once; each remembers the numbers it has seen, which never
  // change, so that the shared table is locked only for a word new to the thread.
  std::uint64_t code(std::string_view text) {
    if (text.size() > kMaxWordLength) return 0;
    thread_local std::unordered_map<std::string, std::uint64_t, TextHash, std::equal_to<>> seen;
    auto known = seen.find(text);
    if (known != seen.end()) return known->second;
    const std::uint64_t found = shared_code(text);
    if (found != 0) seen.emplace(std::string(text), found);
    return found;
  }

  // A word a code() call returned (minus one) before the row holding it was shared. Lock-free,
  // so that rows decode on many threads at once.
  const std::string& word(std::uint64_t id) const {
    assert(id < kMaxWords);
    const std::string* word = slots_[id].load(std::memory_order_acquire);
    assert(word != nullptr);
    return *word;
  }

 private:
  std::uint64_t shared_code(std::string_view text) {
    std::lock_guard lock(mutex_);
    auto found = ids_.find(text);
    if (found != ids_.end()) return found->second + 1;
    if (words_.size() >= kMaxWords) return 0;
    const std::string& word = words_.emplace_back(text);
    slots_[words_.size() - 1].store(&word, std::memory_order_release);
    ids_.emplace(word, words_.size() - 1);
    return words_.size();
  }

  std::mutex mutex_;
  std::deque<std::string> words_;  // never moves a word, so that the views below stay valid
  std::unordered_map<std::string_view, std::uint64_t> ids_;
  std::unique_ptr<std::atomic<const std::string*>[]> slots_ {
    new std::atomic<const std::string*>[ kMaxWords ]()
  };
};

class Encoder {
 public:
  explicit Encoder(std::string& out) : out_(out) {}

  void number(std::uint64_t value) {
    while (value >= 0x80) {
      out_.push_back(static_cast<char>((value & 0x7F) | 0x80));
      value >>= 7;
    }
    out_.push_back(static_cast<char>(value));
  }
  void real(double value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out_.append(bytes, sizeof value);
  }
  void text(std::string_view value) {
    number(value.size());
    out_.append(value);
  }
  void word(std::string_view value) {
    const std::uint64_t code = Vocabulary::shared().code(value);
    number(code);
    if (code == 0) text(value);
  }
  void words(const std::vector<std::string>& values) {
    number(values.size());
    for (const std::string& value : values) word(value);
  }
  // A URL after `before`: the shared prefix's length, then the rest.
  void url(std::string_view value, std::string_view before) {
    const std::size_t limit = std::min(value.size(), before.size());
    std::size_t shared = 0;
    while (shared < limit && value[shared] == before[shared]) ++shared;
    number(shared);
    text(value.substr(shared));
  }
  void urls(const std::vector<std::string>& values, std::string_view first_before) {
    number(values.size());
    std::string_view before = first_before;
    for (const std::string& value : values) {
      url(value, before);
      before = value;
    }
  }

 private:
  std::string& out_;
};

// Reads what Encoder wrote. The bytes are this process's own, so
// they are trusted to be well formed (checked in debug builds only).
class Decoder {
 public:
  Decoder(std::string_view in, const Vocabulary& vocabulary) : in_(in), vocabulary_(vocabulary) {}

  std::uint64_t number() {
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
      assert(at_ < in_.size());
      const auto byte = static_cast<unsigned char>(in_[at_++]);
      value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return value;
    }
  }
  double real() {
    double value = 0;
    assert(at_ + sizeof value <= in_.size());
    std::memcpy(&value, in_.data() + at_, sizeof value);
    at_ += sizeof value;
    return value;
  }
  std::string_view text_view() {
    const std::size_t size = static_cast<std::size_t>(number());
    assert(at_ + size <= in_.size());
    std::string_view value = in_.substr(at_, size);
    at_ += size;
    return value;
  }
  std::string text() { return std::string(text_view()); }
  std::string word() {
    const std::uint64_t code = number();
    return code == 0 ? text() : vocabulary_.word(code - 1);
  }
  std::vector<std::string> words() {
    std::vector<std::string> values(static_cast<std::size_t>(number()));
    for (std::string& value : values) value = word();
    return values;
  }
  std::string url(std::string_view before) {
    const std::size_t shared = static_cast<std::size_t>(number());
    assert(shared <= before.size());
    std::string value(before.substr(0, shared));
    value.append(text_view());
    return value;
  }
  std::vector<std::string> urls(std::string_view first_before) {
    std::vector<std::string> values(static_cast<std::size_t>(number()));
    std::string_view before = first_before;
    for (std::string& value : values) {
      value = url(before);
      before = value;
    }
    return values;
  }
  bool done() const { return at_ == in_.size(); }

 private:
  std::string_view in_;
  std::size_t at_ = 0;
  const Vocabulary& vocabulary_;
};

void encode_row(const records::CrawlRow& row, std::string& out) {
  Encoder e(out);
  e.text(row.url);
  e.number(row.status);
  e.word(row.content_type);
  e.text(row.title);
  e.text(row.description);
  e.text(row.h1);
  e.word(row.h2);
  e.url(row.canonical, row.url);
  e.number(row.word_count);
  e.number(row.depth);
  e.number(row.internal_links);
  e.number(row.external_links);
  e.number(row.inlinks);
  e.word(row.indexability);
  e.word(row.robots);
  e.word(row.x_robots_tag);
  e.number(row.size_bytes);
  e.number(static_cast<std::uint64_t>(row.response_time_ms >> 64));
  e.number(static_cast<std::uint64_t>(row.response_time_ms));
  e.word(row.cdn_provider);
  e.real(row.carbon_estimate_grams);
  e.url(row.final_url, row.url);
  e.urls(row.outgoing_urls, row.url);
  e.urls(row.external_outgoing_urls, {});
  e.text(row.content_hash);
  e.text(row.content_fingerprint);
  e.number(row.hreflang_count);
  e.number(row.structured_data_count);
  e.number(row.missing_alt_count);
  e.word(row.language);
  e.words(row.security_issues);
  e.words(row.javascript_errors);
  const records::TechnicalAudit& audit = row.audit;
  e.words(audit.hreflang_issues);
  e.words(audit.structured_data_issues);
  e.words(audit.accessibility_issues);
  e.words(audit.crawl_limit_issues);
  e.words(audit.html_issues);
  e.words(audit.amp_issues);
  e.words(audit.grammar_issues);
  e.word(audit.grammar_error);
  e.number(row.custom_extractions.size());
  for (const auto& [name, value] : row.custom_extractions) {
    e.word(name);
    e.text(value);
  }
  e.words(row.tabs);
  e.number(row.issues.size());
  for (const auto& [group, list] : row.issues) {
    e.word(group);
    e.words(list);
  }
}

records::CrawlRow decode_row(std::string_view bytes) {
  Decoder d(bytes, Vocabulary::shared());
  records::CrawlRow row;
  row.url = d.text();
  row.status = static_cast<std::uint16_t>(d.number());
  row.content_type = d.word();
  row.title = d.text();
  row.description = d.text();
  row.h1 = d.text();
  row.h2 = d.word();
  row.canonical = d.url(row.url);
  row.word_count = d.number();
  row.depth = d.number();
  row.internal_links = d.number();
  row.external_links = d.number();
  row.inlinks = d.number();
  row.indexability = d.word();
  row.robots = d.word();
  row.x_robots_tag = d.word();
  row.size_bytes = d.number();
  const std::uint64_t high = d.number();
  row.response_time_ms = (static_cast<json::Uint128>(high) << 64) | d.number();
  row.cdn_provider = d.word();
  row.carbon_estimate_grams = d.real();
  row.final_url = d.url(row.url);
  row.outgoing_urls = d.urls(row.url);
  row.external_outgoing_urls = d.urls({});
  row.content_hash = d.text();
  row.content_fingerprint = d.text();
  row.hreflang_count = d.number();
  row.structured_data_count = d.number();
  row.missing_alt_count = d.number();
  row.language = d.word();
  row.security_issues = d.words();
  row.javascript_errors = d.words();
  records::TechnicalAudit& audit = row.audit;
  audit.hreflang_issues = d.words();
  audit.structured_data_issues = d.words();
  audit.accessibility_issues = d.words();
  audit.crawl_limit_issues = d.words();
  audit.html_issues = d.words();
  audit.amp_issues = d.words();
  audit.grammar_issues = d.words();
  audit.grammar_error = d.word();
  const std::size_t extractions = static_cast<std::size_t>(d.number());
  row.custom_extractions.reserve(extractions);
  for (std::size_t i = 0; i < extractions; ++i) {
    std::string name = d.word();
    row.custom_extractions.emplace(std::move(name), d.text());
  }
  row.tabs = d.words();
  const std::size_t groups = static_cast<std::size_t>(d.number());
  row.issues.reserve(groups);
  for (std::size_t i = 0; i < groups; ++i) {
    std::string group = d.word();
    row.issues.emplace(std::move(group), d.words());
  }
  assert(d.done());
  return row;
}

}  // namespace

SharedRow::SharedRow(const records::CrawlRow& row) : held_(hold(row)) {}

SharedRow::SharedRow(const std::shared_ptr<const records::CrawlRow>& row) {
  if (row) held_ = hold(*row);
}

std::shared_ptr<const SharedRow::Held> SharedRow::hold(const records::CrawlRow& row) {
  auto held = std::make_shared<Held>();
  encode_row(row, held->bytes);
  held->bytes.shrink_to_fit();
  return held;
}

records::CrawlRow SharedRow::operator*() const {
  assert(held_);
  return decode_row(held_->bytes);
}

std::string SharedRow::url() const {
  assert(held_);
  return Decoder(held_->bytes, Vocabulary::shared()).text();  // the first field written
}

std::string SharedRow::text() const { return records::write_crawl_row(**this); }

std::size_t SharedRow::held_bytes() const {
  return held_ ? sizeof(Held) + held_->bytes.capacity() : 0;
}

SharedRows share_rows(std::vector<records::CrawlRow> rows) {
  SharedRows shared;
  shared.reserve(rows.size());
  for (const records::CrawlRow& row : rows) shared.emplace_back(row);
  return shared;
}

std::vector<records::CrawlRow> copy_rows(const SharedRows& rows, std::size_t from) {
  std::vector<records::CrawlRow> copies;
  if (from >= rows.size()) return copies;
  copies.reserve(rows.size() - from);
  for (std::size_t i = from; i < rows.size(); ++i) copies.push_back(*rows[i]);
  return copies;
}

namespace {

constexpr std::size_t kDecodedAhead = 64;  // rows a pass decodes ahead of its reader
constexpr std::size_t kRowsPerTask = 8;

// Runs fill(i) for every i in [first, last) on the shared pool, a few rows per task.
records::CrawlRowSource::Wait start_on_pool(std::size_t first, std::size_t last,
                                            std::function<void(std::size_t)> fill) {
  auto group = std::make_shared<TaskGroup>();
  auto shared_fill = std::make_shared<const std::function<void(std::size_t)>>(std::move(fill));
  for (std::size_t from = first; from < last; from += kRowsPerTask) {
    const std::size_t to = std::min(from + kRowsPerTask, last);
    group->run([shared_fill, from, to] {
      for (std::size_t i = from; i < to; ++i) (*shared_fill)(i);
    });
  }
  return [group] { group->wait(); };
}

}  // namespace

records::CrawlRowSource pooled_row_source(const SharedRows& rows) {
  using Visit = records::CrawlRowSource::Visit;
  records::CrawlRowSource source{rows.size(), [&rows](const Visit& visit) {
                                   records::consume_in_chunks<records::CrawlRow>(
                                       rows.size(), kDecodedAhead,
                                       [&rows](std::size_t first, std::size_t last,
                                               records::CrawlRow* out) {
                                         return start_on_pool(first, last,
                                                              [&rows, out, first](std::size_t i) {
                                                                out[i - first] = *rows[i];
                                                              });
                                       },
                                       [&visit](std::size_t position,
                                                const records::CrawlRow& row) {
                                         visit(position, row);
                                         return true;
                                       });
                                 }};
  source.start_visits = [&rows](std::size_t first, std::size_t last, const Visit& visit) {
    return start_on_pool(first, last, [&rows, visit](std::size_t i) { visit(i, *rows[i]); });
  };
  return source;
}

}  // namespace quillon::crawl
