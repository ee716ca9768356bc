/*
 * Writes a finished crawl and everything derived from it inside a single transaction in
 * store_crawl. This covers the crawls entry, one JSON text per row, issue groups, facets, the view
 * tables (view facets, filter rows and the row index with quick-filter labels and search text),
 * requirement results and recommendations. Row texts and index rows are prepared in chunks by
 * consume_prepared while earlier ones are inserted. save_crawl adds the cross-row issues and takes
 * LocalDb's lock, while store_crawl and the store_* functions work on a connection the caller
 * already holds. delete_crawl removes a crawl's rows from the same tables within one transaction.
 */
#include "core/store/crawl_storage.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <future>
#include <optional>
#include <utility>

#include "core/analysis/cross_row.h"
#include "core/analysis/issue_groups.h"
#include "core/store/crawl_queries.h"
#include "core/store/issue_group_store.h"
#include "core/store/recommendation_store.h"
#include "core/store/requirement_store.h"
#include "platform/base/ascii.h"

namespace quillon::store {

namespace {

// Rows whose texts are prepared at a time while the previous ones are inserted.
constexpr std::size_t kPreparedChunk = 256;

// ---- Crawl and rows ----

Result<std::int64_t> insert_crawl(Connection& db, const std::string& project_id,
                                  const std::string& start_url, std::size_t row_count) {
  // url_count comes from row_count, and results_json is stored as the text '[]'; the rows
  // themselves go into crawl_rows. The new crawl's id is the last inserted rowid.
  Result<Statement> stmt = db.prepare(
      "INSERT INTO crawls(project_id,start_url,url_count,results_json) VALUES(?1,?2,?3,'[]')");
  if (!stmt.ok()) return fail(stmt.error());
  if (auto r = stmt->bind_text(1, project_id); !r.ok()) return fail(r.error());
  if (auto r = stmt->bind_text(2, start_url); !r.ok()) return fail(r.error());
  if (auto r = stmt->bind_int(3, static_cast<std::int64_t>(row_count)); !r.ok()) {
    return fail(r.error());
  }
  if (auto r = stmt->run(); !r.ok()) return fail(r.error());
  return db.last_insert_rowid();
}

// The crawl id is bound once as ?1, and each row rebinds only ?2 and ?3. status holds the latest
// step's result and is what gets returned; the callback returns false once a step fails.
Result<void> insert_rows(Connection& db, std::int64_t crawl_id,
                         const records::CrawlRowSource& rows) {
  Result<Statement> stmt =
      db.prepare("INSERT INTO crawl_rows(crawl_id,position,row_json) VALUES(?1,?2,?3)");
  if (!stmt.ok()) return fail(stmt.error());
  if (auto r = stmt->bind_int(1, crawl_id); !r.ok()) return r;
  Result<void> status = ok_result();
  records::consume_prepared<std::string>(
      rows, kPreparedChunk, [](const records::CrawlRow& row) { return records::write_crawl_row(row); },
      [&](std::size_t position, const std::string& text) {
        // Resets the statement after the previous row's run so it can be bound and run again.
        stmt->reset();
        status = stmt->bind_int(2, static_cast<std::int64_t>(position));
        if (status.ok()) status = stmt->bind_text(3, text);
        if (status.ok()) status = stmt->run();
        return status.ok();
      });
  return status;
}

Result<void> insert_facets(Connection& db, std::int64_t crawl_id,
                           const analysis::CrawlFacets& facets) {
  // OR REPLACE means that storing facets again for the same crawl replaces the row instead of
  // failing on a conflict.
  Result<Statement> stmt =
      db.prepare("INSERT OR REPLACE INTO crawl_facets(crawl_id,facets_json) VALUES(?1,?2)");
  if (!stmt.ok()) return fail(stmt.error());
  if (auto r = stmt->bind_int(1, crawl_id); !r.ok()) return r;
  if (auto r = stmt->bind_text(2, analysis::write_crawl_facets(facets)); !r.ok()) return r;
  return stmt->run();
}

// ---- Filter rows ----

// One prepared insert of (crawl, tab, label, position) rows; duplicates are ignored.
class FacetRowWriter {
 public:
  // The crawl id is bound once here. The private constructor means a writer only exists with its
  // statement already prepared and bound.
  static Result<FacetRowWriter> prepare(Connection& db, std::int64_t crawl_id) {
    Result<Statement> stmt = db.prepare(
        "INSERT OR IGNORE INTO crawl_row_facets(crawl_id,tab,label,position) "
        "VALUES(?1,?2,?3,?4)");
    if (!stmt.ok()) return fail(stmt.error());
    if (auto r = stmt->bind_int(1, crawl_id); !r.ok()) return fail(r.error());
    return FacetRowWriter(std::move(stmt).value());
  }

  // Binds tab and label once for the whole call, then runs once per position; an empty position
  // list writes nothing. Because of OR IGNORE, repeating a (crawl, tab, label, position) row does
  // not fail.
  Result<void> add(std::string_view tab, std::string_view label,
                   const analysis::PositionList& positions) {
    stmt_.reset();
    if (auto r = stmt_.bind_text(2, tab); !r.ok()) return r;
    if (auto r = stmt_.bind_text(3, label); !r.ok()) return r;
    for (std::uint64_t position : positions) {
      stmt_.reset();
      if (auto r = stmt_.bind_int(4, static_cast<std::int64_t>(position)); !r.ok()) return r;
      if (auto r = stmt_.run(); !r.ok()) return r;
    }
    return ok_result();
  }

 private:
  explicit FacetRowWriter(Statement stmt) : stmt_(std::move(stmt)) {}
  Statement stmt_;
};

// The sql must take the crawl id as ?1.
Result<void> delete_rows_of(Connection& db, std::string_view sql, std::int64_t crawl_id) {
  Result<Statement> stmt = db.prepare(sql);
  if (!stmt.ok()) return fail(stmt.error());
  if (auto r = stmt->bind_int(1, crawl_id); !r.ok()) return r;
  return stmt->run();
}

// ---- Row index ----

bool has_any_issue(const records::CrawlRow& row) {
  // Tabs that are present but have empty label lists do not count as issues.
  for (const auto& [tab, labels] : row.issues) {
    if (!labels.empty()) return true;
  }
  return false;
}

// The quick-filter labels of a row, in their fixed order.
std::vector<std::string_view> segment_labels(const records::CrawlRow& row) {
  // For example, content type "text/html; charset=utf-8", indexability "Indexable" and no issue
  // labels give {"html", "indexable"}. Any indexability other than exactly "Indexable" gives
  // "nonindexable". The labels are string literals, so the views stay valid after the row is gone.
  std::vector<std::string_view> labels;
  if (row.content_type.find("text/html") != std::string::npos) labels.push_back("html");
  labels.push_back(row.indexability == "Indexable" ? "indexable" : "nonindexable");
  if (has_any_issue(row)) labels.push_back("issues");
  return labels;
}

// What a row gives the row index and its quick-filter rows.
struct IndexRow {
  std::string url;
  std::int64_t status = 0;
  std::string indexability;
  std::int64_t words = 0;
  std::int64_t depth = 0;
  std::int64_t inlinks = 0;
  std::string search_text;
  std::vector<std::string_view> segments;
};

// Converts the unsigned counts to the signed 64-bit integers that bind_int takes, and computes the
// search text and labels while the row is at hand.
IndexRow index_row(const records::CrawlRow& row) {
  return IndexRow{row.url,
                  row.status,
                  row.indexability,
                  static_cast<std::int64_t>(row.word_count),
                  static_cast<std::int64_t>(row.depth),
                  static_cast<std::int64_t>(row.inlinks),
                  crawl_row_search_text(row),
                  segment_labels(row)};
}

// Binds ?2 to ?9 and stops at the first failed bind; the caller binds ?1 once.
Result<void> bind_index_row(Statement& stmt, std::int64_t position, const IndexRow& row) {
  if (auto r = stmt.bind_int(2, position); !r.ok()) return r;
  if (auto r = stmt.bind_text(3, row.url); !r.ok()) return r;
  if (auto r = stmt.bind_int(4, row.status); !r.ok()) return r;
  if (auto r = stmt.bind_text(5, row.indexability); !r.ok()) return r;
  if (auto r = stmt.bind_int(6, row.words); !r.ok()) return r;
  if (auto r = stmt.bind_int(7, row.depth); !r.ok()) return r;
  if (auto r = stmt.bind_int(8, row.inlinks); !r.ok()) return r;
  return stmt.bind_text(9, row.search_text);
}

// Any byte of 0x80 or above means the text is not plain ASCII.
bool is_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace

// ASCII text takes the quick path. Anything else is lowercased by ICU in the root locale, so "ÄB"
// becomes "äb" whatever the user's locale is.
std::string lower_case(std::string_view text) {
  if (is_ascii(text)) {
    return ascii_lower(text);
  }
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

std::string crawl_row_search_text(const records::CrawlRow& row) {
  std::string text;
  for (const std::string* part :
       {&row.url, &row.title, &row.description, &row.canonical, &row.indexability}) {
    text += *part;
    text += ' ';
  }
  bool first = true;
  for (const auto& [tab, labels] : row.issues) {
    for (const std::string& label : labels) {
      if (!first) text += ' ';
      first = false;
      text += label;
    }
  }
  return lower_case(text);
}

// Writes the view facets, then clears all of the crawl's crawl_row_facets rows and rewrites the
// tab and issue rows. Because that clear also removes the '__segment__' rows, this must run before
// store_crawl_row_index, as it does in store_crawl_facets.
Result<void> store_crawl_view_indexes(Connection& db, std::int64_t crawl_id,
                                      const analysis::CrawlFacets& facets) {
  if (auto r = ensure_crawl_view_tables(db); !r.ok()) return r;
  {
    Result<Statement> stmt =
        db.prepare("INSERT OR REPLACE INTO crawl_view_facets(crawl_id,facets_json) VALUES(?1,?2)");
    if (!stmt.ok()) return fail(stmt.error());
    if (auto r = stmt->bind_int(1, crawl_id); !r.ok()) return r;
    const std::string text =
        analysis::write_crawl_view_facets(analysis::make_crawl_view_facets(facets));
    if (auto r = stmt->bind_text(2, text); !r.ok()) return r;
    if (auto r = stmt->run(); !r.ok()) return r;
  }
  if (auto r = delete_rows_of(db, "DELETE FROM crawl_row_facets WHERE crawl_id=?1", crawl_id);
      !r.ok()) {
    return r;
  }
  Result<FacetRowWriter> writer = FacetRowWriter::prepare(db, crawl_id);
  if (!writer.ok()) return fail(writer.error());
  // An empty label stands for membership of the tab itself, as distinct from its issue labels.
  for (const auto& [tab, positions] : facets.tab_positions) {
    if (auto r = writer->add(tab, "", positions); !r.ok()) return r;
  }
  for (const auto& [tab, labels] : facets.issue_positions) {
    for (const auto& [label, positions] : labels) {
      if (auto r = writer->add(tab, label, positions); !r.ok()) return r;
    }
  }
  return ok_result();
}

Result<void> store_crawl_row_index(Connection& db, std::int64_t crawl_id,
                                   const std::vector<records::CrawlRow>& rows) {
  return store_crawl_row_index(db, crawl_id, records::row_source(rows));
}

// Replaces the crawl's row index. Its quick-filter rows go into crawl_row_facets under the tab
// '__segment__'. Old rows of that tab are not deleted here; only OR IGNORE keeps repeats from
// failing.
Result<void> store_crawl_row_index(Connection& db, std::int64_t crawl_id,
                                   const records::CrawlRowSource& rows) {
  if (auto r = ensure_crawl_view_tables(db); !r.ok()) return r;
  if (auto r = delete_rows_of(db, "DELETE FROM crawl_row_index WHERE crawl_id=?1", crawl_id);
      !r.ok()) {
    return r;
  }
  Result<Statement> index = db.prepare(
      "INSERT INTO crawl_row_index(crawl_id,position,address,status,indexability,words,depth,"
      "inlinks,search_text) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)");
  if (!index.ok()) return fail(index.error());
  Result<Statement> segment = db.prepare(
      "INSERT OR IGNORE INTO crawl_row_facets(crawl_id,tab,label,position) "
      "VALUES(?1,'__segment__',?2,?3)");
  if (!segment.ok()) return fail(segment.error());
  if (auto r = index->bind_int(1, crawl_id); !r.ok()) return r;
  if (auto r = segment->bind_int(1, crawl_id); !r.ok()) return r;
  Result<void> status = ok_result();
  // For each row, one index insert is made, followed by one facet row per quick-filter label. No
  // further statements run for that row once a step has failed.
  records::consume_prepared<IndexRow>(
      rows, kPreparedChunk, index_row, [&](std::size_t i, const IndexRow& row) {
        const auto position = static_cast<std::int64_t>(i);
        index->reset();
        status = bind_index_row(*index, position, row);
        if (status.ok()) status = index->run();
        for (std::string_view label : row.segments) {
          if (!status.ok()) break;
          segment->reset();
          status = segment->bind_text(2, label);
          if (status.ok()) status = segment->bind_int(3, position);
          if (status.ok()) status = segment->run();
        }
        return status.ok();
      });
  return status;
}

Result<void> store_crawl_facets(Connection& db, std::int64_t crawl_id,
                                const analysis::CrawlFacets& facets,
                                const std::vector<records::CrawlRow>& rows) {
  return store_crawl_facets(db, crawl_id, facets, records::row_source(rows));
}

Result<void> store_crawl_facets(Connection& db, std::int64_t crawl_id,
                                const analysis::CrawlFacets& facets,
                                const records::CrawlRowSource& rows) {
  // The order matters: store_crawl_view_indexes clears crawl_row_facets, and only afterwards does
  // store_crawl_row_index add the '__segment__' rows.
  if (auto r = insert_facets(db, crawl_id, facets); !r.ok()) return r;
  if (auto r = store_crawl_view_indexes(db, crawl_id, facets); !r.ok()) return r;
  return store_crawl_row_index(db, crawl_id, rows);
}

Result<void> store_crawl_facets(Connection& db, std::int64_t crawl_id,
                                const std::vector<records::CrawlRow>& rows) {
  // Builds the facets from the rows when the caller has none ready.
  return store_crawl_facets(db, crawl_id, analysis::build_crawl_facets(rows), rows);
}

Result<std::int64_t> store_crawl(Connection& db, const std::string& project_id,
                                 const std::string& start_url,
                                 const std::vector<records::CrawlRow>& rows,
                                 const CrawlStoreStep& before_commit) {
  return store_crawl(db, project_id, start_url, records::row_source(rows), before_commit);
}

Result<std::int64_t> store_crawl(Connection& db, const std::string& project_id,
                                 const std::string& start_url, const records::CrawlRowSource& rows,
                                 const CrawlStoreStep& before_commit) {
  // Tables are ensured before any analysis thread starts and before the transaction begins.
  if (auto r = ensure_crawl_tables(db); !r.ok()) return fail(r.error());
  // The three passes over the rows that need no database run beside the writes, each on a thread
  // of its own (or, when no thread can be had, where its result is first needed), and are waited
  // for where their results are written. Every way out waits for them (a future of std::async
  // does so when it goes), as they read the rows.
  constexpr auto kBeside = std::launch::async | std::launch::deferred;
  std::future<analysis::CrawlFacets> facets =
      std::async(kBeside, [&rows] { return analysis::build_crawl_facets(rows); });
  std::future<std::vector<analysis::CrawlIssueGroup>> groups =
      std::async(kBeside, [&rows] { return analysis::group_crawl_issues(rows); });
  std::future<std::vector<analysis::RequirementResult>> requirements =
      std::async(kBeside, [&rows] { return analysis::build_requirement_results(rows); });
  // A failed lookup only costs the lifecycle its "Persistent" words, so it is not reported.
  analysis::IssueIdSet previous_ids;
  // The newest crawl is read before the new one is inserted, so it is the project's previous
  // crawl, and its issue ids go to write_built_issue_groups.
  if (Result<std::optional<NewestCrawl>> previous = read_newest_crawl(db, project_id);
      previous.ok() && previous.value()) {
    previous_ids = load_issue_ids(db, (*previous)->id);
  }

  // Everything below runs in this one transaction, and every failure returns before commit.
  Result<Transaction> tx = Transaction::begin(db, "BEGIN DEFERRED");
  if (!tx.ok()) return fail(tx.error());
  Result<std::int64_t> crawl_id = insert_crawl(db, project_id, start_url, rows.size);
  if (!crawl_id.ok()) return crawl_id;
  const std::int64_t id = crawl_id.value();
  // Each future's result is taken here, at the point where it is written, so rows are inserted
  // while the analyses may still be running.
  Result<void> stored = [&]() -> Result<void> {
    if (auto r = insert_rows(db, id, rows); !r.ok()) return r;
    if (auto r = write_built_issue_groups(db, id, groups.get(), previous_ids, GroupWrite::kInsert);
        !r.ok()) {
      return r;
    }
    if (auto r = store_crawl_facets(db, id, facets.get(), rows); !r.ok()) return r;
    if (auto r = store_built_requirement_results(db, id, requirements.get()); !r.ok()) return r;
    if (auto r = materialize_recommendations(db, id); !r.ok()) return r;
    // The hook runs inside the transaction with the new id, so its writes commit or fail together
    // with the crawl.
    if (before_commit) {
      if (auto r = before_commit(db, id); !r.ok()) return r;
    }
    return tx->commit();
  }();
  if (!stored.ok()) return fail(stored.error());
  return id;
}

// Takes the rows by value and adds cross-row issues to this copy before locking, so the analysis
// runs without holding the database.
Result<std::int64_t> save_crawl(LocalDb& db, const std::string& project_id,
                                const std::string& start_url, std::vector<records::CrawlRow> rows) {
  analysis::materialize_cross_row_issues(rows);
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  return store_crawl(**held, project_id, start_url, rows);
}

Result<void> delete_crawl(LocalDb& db, std::int64_t crawl_id) {
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  Connection& conn = **held;
  if (auto r = ensure_crawl_tables(conn); !r.ok()) return r;
  if (auto r = ensure_crawl_view_tables(conn); !r.ok()) return r;
  Result<Transaction> tx = Transaction::begin(conn, "BEGIN DEFERRED");
  if (!tx.ok()) return fail(tx.error());

  // crawl_recommendations is not ensured here, so its presence is checked inside the transaction
  // before its delete is added.
  bool has_recommendations = false;
  {
    Result<Statement> exists =
        conn.prepare("SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1)");
    if (!exists.ok()) return fail(exists.error());
    if (auto r = exists->bind_text(1, "crawl_recommendations"); !r.ok()) return r;
    Result<bool> row = exists->step();
    if (!row.ok()) return fail(row.error());
    // EXISTS always returns a row; the row.value() check only guards against an empty step.
    has_recommendations = row.value() && exists->column_int(0) != 0;
  }
  std::vector<std::string_view> deletes = {
      "DELETE FROM crawl_row_index WHERE crawl_id=?1",
      "DELETE FROM crawl_row_facets WHERE crawl_id=?1",
      "DELETE FROM crawl_view_facets WHERE crawl_id=?1",
      "DELETE FROM crawl_facets WHERE crawl_id=?1",
      "DELETE FROM crawl_issue_groups WHERE crawl_id=?1",
  };
  if (has_recommendations) deletes.push_back("DELETE FROM crawl_recommendations WHERE crawl_id=?1");
  // The requirement results are derived from the rows too; without this they outlive the crawl.
  deletes.push_back("DELETE FROM crawl_requirement_cache WHERE crawl_id=?1");
  deletes.push_back("DELETE FROM crawl_rows WHERE crawl_id=?1");
  deletes.push_back("DELETE FROM crawls WHERE id=?1");
  // Any failed delete returns before commit, so the crawls row, which is deleted last, is only
  // removed once all the others have been.
  for (std::string_view sql : deletes) {
    if (auto r = delete_rows_of(conn, sql, crawl_id); !r.ok()) return r;
  }
  return tx->commit();
}

}  // namespace quillon::store
