// A crawl row as a running crawl and the live-row store hold it: one immutable row, shared by
// the crawl's own list, the crawl job's list and LIVE_CRAWL_ROWS, so that each row of a running
// crawl is in memory once however many of them look at it.
//
// The row is kept in a compact form of this process's own (see shared_row.cc): one allocation of
// about a tenth of the record with its many small strings, lists and maps. Reading the row
// decodes a copy equal to the record it was made from, byte for byte.
//
// Thread rules: a shared row is never changed once made, so any thread may read it; the lists
// holding them have their own rules (a crawl's lists are its own, the store's entries are behind
// its lock).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/crawl_row.h"

namespace quillon::crawl {

class SharedRow {
 public:
  // A decoded copy of the row for one member access (row->url); lives to the end of the
  // expression that made it.
  class Decoded {
   public:
    explicit Decoded(records::CrawlRow row) : row_(std::move(row)) {}
    const records::CrawlRow* operator->() const { return &row_; }

   private:
    records::CrawlRow row_;
  };

  SharedRow() = default;
  // Holds the row in its compact form.
  explicit SharedRow(const records::CrawlRow& row);
  // The same for a row that was shared as a record (a caller's own rows).
  SharedRow(const std::shared_ptr<const records::CrawlRow>& row);

  // A copy of the row. Requires: a row is held.
  records::CrawlRow operator*() const;
  Decoded operator->() const { return Decoded(**this); }

  // The row's url alone, without decoding the rest. Requires: a row is held.
  std::string url() const;
  // The row's JSON text, as write_crawl_row() writes it. Requires: a row is held.
  std::string text() const;

  // The held row's identity: equal for every copy of one SharedRow.
  const void* get() const { return held_.get(); }
  long use_count() const { return held_.use_count(); }
  explicit operator bool() const { return held_ != nullptr; }
  void reset() { held_.reset(); }
  // Bytes held for the row's compact form, for memory figures.
  std::size_t held_bytes() const;

 private:
  struct Held;
  static std::shared_ptr<const Held> hold(const records::CrawlRow& row);
  std::shared_ptr<const Held> held_;
};

using SharedRows = std::vector<SharedRow>;

// Wraps each row, moved in, in order.
SharedRows share_rows(std::vector<records::CrawlRow> rows);
// Copies of the rows from position `from` to the end (none when from is past the end).
std::vector<records::CrawlRow> copy_rows(const SharedRows& rows, std::size_t from = 0);

// The rows as a source for a reader that goes through them several times (the store of a
// finished crawl): each pass decodes the rows on the shared work pool a few dozen ahead of the
// reader, and start_visits runs on that pool, so that no more than two chunks of decoded rows, or
// of what the reader makes of them, are held at a time. The rows must outlive the source.
records::CrawlRowSource pooled_row_source(const SharedRows& rows);

}  // namespace quillon::crawl
