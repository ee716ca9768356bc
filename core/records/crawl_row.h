// CrawlRow: the record of one address a crawl handled (a fetched page, a redirect hop, or a
// request that got no response), with its technical findings in TechnicalAudit; and their one
// JSON form.
//
// Written: an object with all 35 camelCase keys in declaration order, no white space, nothing
// left out. Read, from stored text or from a parsed command argument: an object (unknown keys
// skipped, 12 keys required, every other key taking its default, null accepted for no key) or
// an array of field values in declaration order of 14 to 35 values. The text reader refuses a
// key given twice and adds " at line L column C" to its messages; the value reader reads keys in
// ascending byte order and adds no position. A reader returns the complete record or one
// message, never a partly filled record.
// Thread rules: none; rows cross threads by copy or move.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/base/result.h"
#include "platform/json/json.h"
#include "platform/json/writer.h"

namespace quillon::records {

// Technical findings of one page; every key may be absent and takes the empty value.
struct TechnicalAudit {
  std::vector<std::string> hreflang_issues;
  std::vector<std::string> structured_data_issues;
  std::vector<std::string> accessibility_issues;
  std::vector<std::string> crawl_limit_issues;  // a configured crawl limit applied here
  std::vector<std::string> html_issues;
  std::vector<std::string> amp_issues;
  std::vector<std::string> grammar_issues;
  std::string grammar_error;  // the grammar service's error when its check failed

  bool operator==(const TechnicalAudit&) const = default;
};

struct CrawlRow {
  std::string url;           // required: the URL as it was queued
  std::uint16_t status = 0;  // required: 0 when no response arrived
  std::string content_type;  // required
  std::string title;         // required
  std::string description;   // required
  std::string h1;            // required
  std::string h2;
  std::string canonical;             // required
  std::uint64_t word_count = 0;      // required
  std::uint64_t depth = 0;           // required
  std::uint64_t internal_links = 0;  // required
  std::uint64_t external_links = 0;  // required
  std::uint64_t inlinks = 0;         // set when the crawl finishes
  std::string indexability;          // required
  std::string robots;
  std::string x_robots_tag;
  std::uint64_t size_bytes = 0;
  json::Uint128 response_time_ms = 0;
  std::string cdn_provider;
  double carbon_estimate_grams = 0.0;
  std::string final_url;
  std::vector<std::string> outgoing_urls;
  std::vector<std::string> external_outgoing_urls;
  std::string content_hash;
  std::string content_fingerprint;
  std::uint64_t hreflang_count = 0;
  std::uint64_t structured_data_count = 0;
  std::uint64_t missing_alt_count = 0;
  std::string language;
  std::vector<std::string> security_issues;
  std::vector<std::string> javascript_errors;
  TechnicalAudit audit;
  std::unordered_map<std::string, std::string> custom_extractions;
  std::vector<std::string> tabs;  // empty: the row is not classified yet
  std::unordered_map<std::string, std::vector<std::string>> issues;

  bool operator==(const CrawlRow&) const = default;
};

// A row counts as classified when its tabs list is not empty.
inline bool is_classified(const CrawlRow& row) { return !row.tabs.empty(); }

// Sets every row's inlinks to the number of entries, across the outgoingUrls of all rows (a
// row's own included, an entry listed twice counted twice), that equal the row's url once
// trailing '/' characters are removed from both. Run when a crawl finishes.
void assign_inlinks(std::vector<CrawlRow>& rows);

// The same count for rows seen one at a time: add() every row, then of() gives a row's inlinks.
class InlinkCounts {
 public:
  void add(const CrawlRow& row);
  std::uint64_t of(const CrawlRow& row) const;

 private:
  std::unordered_map<std::string, std::uint64_t> counts_;
};

// A crawl's rows read one at a time, in order, as often as a reader asks, so that a reader can go
// through rows that are not all held decoded at once (a finished job's compact rows). Several
// readers may go through the same source at once, each on a thread of its own.
struct CrawlRowSource {
  using Visit = std::function<void(std::size_t position, const CrawlRow& row)>;
  CrawlRowSource(std::size_t count, std::function<void(const Visit& visit)> visit_all)
      : size(count), each(std::move(visit_all)) {}

  // Returns once every visit started has ended; rethrows the first exception a visit threw.
  using Wait = std::function<void()>;

  std::size_t size = 0;
  // Calls visit(position, row) for positions 0 .. size-1 in order; a row lives for its call only.
  std::function<void(const Visit& visit)> each;
  // Optional, for a source with worker threads: starts visit(position, row) (a copy of it) for
  // every position in [first, last) on those threads, each once and in no particular order, and
  // returns at once. The caller calls the returned Wait before anything the visits use goes
  // away. Empty: the rows are read through `each` alone.
  std::function<Wait(std::size_t first, std::size_t last, const Visit& visit)> start_visits;
};
// Reads `rows` in place; they must outlive the source.
CrawlRowSource row_source(const std::vector<CrawlRow>& rows);

// The pipeline behind consume_prepared(): start(first, last, out) begins to fill out[0 ..
// last-first) with the values of positions [first, last) and returns the Wait for them; `chunk`
// positions at a time, one chunk ahead, while this thread calls consume(position, value&) in
// position order until it returns false. At most two chunks of values are held.
template <class Prepared, class Start, class Consume>
void consume_in_chunks(std::size_t count, std::size_t chunk, const Start& start,
                       const Consume& consume) {
  if (chunk == 0) chunk = 1;
  std::vector<Prepared> buffers[2];
  CrawlRowSource::Wait in_flight;
  // Every way out waits for the chunk still being filled, which writes into the buffers.
  struct Settle {
    CrawlRowSource::Wait& wait;
    ~Settle() {
      try {
        if (wait) wait();
      } catch (...) {
        // The caller is leaving already, with its own outcome.
      }
    }
  } settle{in_flight};
  const auto begin = [&](std::size_t first) {
    std::vector<Prepared>& buffer = buffers[(first / chunk) % 2];
    // The values of two chunks before are replaced, and so freed, where the new ones are made.
    buffer.resize(std::min(first + chunk, count) - first);
    in_flight = start(first, std::min(first + chunk, count), buffer.data());
  };
  if (count > 0) begin(0);
  for (std::size_t first = 0; first < count; first += chunk) {
    const CrawlRowSource::Wait ready = std::move(in_flight);
    in_flight = nullptr;
    ready();
    if (first + chunk < count) begin(first + chunk);
    std::vector<Prepared>& buffer = buffers[(first / chunk) % 2];
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      if (!consume(first + i, buffer[i])) return;
    }
  }
}

// Goes through the rows in position order, calling consume(position, prepare(row)) for each until
// consume returns false. With start_visits, prepare runs on the source's threads, `chunk` rows at
// a time and one chunk ahead of consume on the calling thread (consume_in_chunks()); without it,
// each row is prepared and consumed in turn through `each`. An exception thrown by prepare
// reaches the caller.
template <class Prepared, class Prepare, class Consume>
void consume_prepared(const CrawlRowSource& rows, std::size_t chunk, const Prepare& prepare,
                      const Consume& consume) {
  if (!rows.start_visits) {
    bool going = true;
    rows.each([&](std::size_t position, const CrawlRow& row) {
      if (!going) return;
      Prepared value = prepare(row);
      going = consume(position, value);
    });
    return;
  }
  consume_in_chunks<Prepared>(
      rows.size, chunk,
      [&](std::size_t first, std::size_t last, Prepared* out) {
        return rows.start_visits(first, last,
                                 [out, first, &prepare](std::size_t position, const CrawlRow& row) {
                                   out[position - first] = prepare(row);
                                 });
      },
      consume);
}

// Writers. The appending forms add to `out`; a list is a JSON array in list order ("[]" when
// empty). The Json forms build the same keys in the same order, for callers that need a value;
// a response time beyond 64 bits becomes a double there.
void write_crawl_row(const CrawlRow& row, std::string& out);
std::string write_crawl_row(const CrawlRow& row);
void write_crawl_rows(const std::vector<CrawlRow>& rows, std::string& out);
std::string write_crawl_rows(const std::vector<CrawlRow>& rows);
json::Json write_crawl_row_value(const CrawlRow& row);
json::Json write_crawl_rows_value(const std::vector<CrawlRow>& rows);
void write_technical_audit(const TechnicalAudit& audit, std::string& out);
std::string write_technical_audit(const TechnicalAudit& audit);

// Readers of stored text (one JSON value, optionally surrounded by white space).
Result<CrawlRow> read_crawl_row(std::string_view text);
// The list reader: a JSON array whose first failing element ends the read with its message.
Result<std::vector<CrawlRow>> read_crawl_rows(std::string_view text);
Result<TechnicalAudit> read_technical_audit(std::string_view text);

// Readers of a parsed value (command arguments).
Result<CrawlRow> read_crawl_row(const json::Json& value);
Result<std::vector<CrawlRow>> read_crawl_rows(const json::Json& value);
Result<TechnicalAudit> read_technical_audit(const json::Json& value);

// Text forms for std::string and literals, which would otherwise convert to either overload.
inline Result<CrawlRow> read_crawl_row(const std::string& text) {
  return read_crawl_row(std::string_view(text));
}
inline Result<CrawlRow> read_crawl_row(const char* text) {
  return read_crawl_row(std::string_view(text));
}
inline Result<std::vector<CrawlRow>> read_crawl_rows(const std::string& text) {
  return read_crawl_rows(std::string_view(text));
}
inline Result<std::vector<CrawlRow>> read_crawl_rows(const char* text) {
  return read_crawl_rows(std::string_view(text));
}
inline Result<TechnicalAudit> read_technical_audit(const std::string& text) {
  return read_technical_audit(std::string_view(text));
}
inline Result<TechnicalAudit> read_technical_audit(const char* text) {
  return read_technical_audit(std::string_view(text));
}

}  // namespace quillon::records
