/*
 * Checks what store_crawl and delete_crawl write to every crawl table, and that a failure anywhere
 * rolls back the whole crawl. Helpers run store_crawl through with_db and read tables back as
 * text. crawl_tables() leaves crawl ids out of its text, so crawls stored under different ids or
 * projects can be compared for equality. Cases cover row and index contents, issue grouping with
 * lifecycle against the newest earlier crawl of the same project, quick-filter labels, search
 * text, rollback at every table and rows prepared on other threads.
 */
#include "core/store/crawl_storage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/analysis/cross_row.h"
#include "core/store/schema.h"
#include "tests/store/storage_fixture.h"

namespace quillon::store {
namespace {

using testing::Generated;
using testing::make_row;
using testing::StorageTest;

class CrawlStorage : public StorageTest {
 protected:
  Result<std::int64_t> store(const std::string& project,
                             const std::vector<records::CrawlRow>& rows) {
    // with_db passes the fixture's connection to the lambda, and store_crawl writes the crawl
    // using the fixed start URL.
    return with_db(
        [&](Connection& c) { return store_crawl(c, project, "https://example.com/", rows); });
  }
  // Records a failed expectation and returns -1, so a test can go on to check what was left in the
  // tables.
  std::int64_t stored(const std::string& project, const std::vector<records::CrawlRow>& rows) {
    Result<std::int64_t> id = store(project, rows);
    EXPECT_TRUE(id.ok()) << id.error();
    return id.ok() ? id.value() : -1;
  }
  // "class::type lifecycle url_count urls" of each group of the crawl.
  std::vector<std::string> groups(std::int64_t id) {
    return texts(
        "SELECT issue_class||'::'||issue_type||' '||lifecycle||' '||url_count||' '||"
        "priority||' '||urls_json FROM crawl_issue_groups WHERE crawl_id=" +
        std::to_string(id) + " ORDER BY 1");
  }
  std::int64_t count(const std::string& table, std::int64_t id) {
    return scalar("SELECT COUNT(*) FROM " + table + " WHERE crawl_id=" + std::to_string(id));
  }
  // Every table the store writes for a crawl, as text, in key order.
  std::vector<std::string> crawl_tables(std::int64_t id) {
    const std::string crawl = std::to_string(id);
    std::vector<std::string> out;
    // Covers rows, index, per-row facets, issue groups, facets, view facets and requirement
    // results. Each query orders by position or key, so two crawls written in a different order
    // still produce the same list.
    for (const std::string& sql : {
             "SELECT position||' '||row_json FROM crawl_rows WHERE crawl_id=" + crawl +
                 " ORDER BY position",
             "SELECT position||' '||address||' '||status||' '||indexability||' '||words||' '||"
             "depth||' '||inlinks||' '||search_text FROM crawl_row_index WHERE crawl_id=" +
                 crawl + " ORDER BY position",
             "SELECT tab||' '||label||' '||position FROM crawl_row_facets WHERE crawl_id=" + crawl +
                 " ORDER BY tab,label,position",
             "SELECT issue_class||' '||issue_type||' '||url_count||' '||urls_json||' '||lifecycle "
             "FROM crawl_issue_groups WHERE crawl_id=" +
                 crawl + " ORDER BY 1",
             "SELECT facets_json FROM crawl_facets WHERE crawl_id=" + crawl,
             "SELECT facets_json FROM crawl_view_facets WHERE crawl_id=" + crawl,
             "SELECT results_json FROM crawl_requirement_cache WHERE crawl_id=" + crawl,
         }) {
      for (std::string& text : texts(sql)) out.push_back(std::move(text));
    }
    return out;
  }
};

TEST_F(CrawlStorage, StoringEveryTableIsCreatedOnceWithTheStartUpTexts) {
  // The tables the start-up schema creates as well must be created by the very same text.
  for (std::string_view ddl : {kCrawlRowsTableSql, kCrawlRowsIndexSql, kCrawlFacetsTableSql}) {
    // The ";" after the text requires an exact statement match inside the start-up batch, not just
    // a prefix.
    EXPECT_NE(std::string(schema_batch()).find(std::string(ddl) + ";"), std::string::npos) << ddl;
  }
}

TEST_F(CrawlStorage, AnEmptyCrawlStoresItsRecordAndEmptyDerivedData) {
  const std::int64_t id = stored("p", {});
  // An empty crawl still gets its crawls record, with url_count 0 and an empty JSON array of
  // results.
  EXPECT_EQ(texts("SELECT url_count||' '||results_json FROM crawls WHERE id=" + std::to_string(id)),
            std::vector<std::string>{"0 []"});
  for (const char* table :
       {"crawl_rows", "crawl_issue_groups", "crawl_row_index", "crawl_row_facets"}) {
    EXPECT_EQ(count(table, id), 0) << table;
  }
  // Unlike the per-row tables, view facets get one row even when there are no rows to describe.
  EXPECT_EQ(count("crawl_view_facets", id), 1);
  EXPECT_EQ(texts("SELECT facets_json FROM crawl_facets WHERE crawl_id=" + std::to_string(id)),
            std::vector<std::string>{analysis::write_crawl_facets({})});
}

TEST_F(CrawlStorage, RowsAreStoredUnchangedInListOrderWithTheirIndex) {
  std::vector<records::CrawlRow> rows = Generated::rows(30);
  // Cross-row issues are added before storing, so the round trip also covers the issue fields.
  analysis::materialize_cross_row_issues(rows);
  const std::int64_t id = stored("p", rows);
  const std::vector<std::string> json =
      texts("SELECT row_json FROM crawl_rows WHERE crawl_id=" + std::to_string(id) +
            " ORDER BY position");
  ASSERT_EQ(json.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Result<records::CrawlRow> back = records::read_crawl_row(json[i]);
    ASSERT_TRUE(back.ok()) << back.error();
    // Each stored row reads back equal to the row at the same list index, so position follows list
    // order.
    EXPECT_EQ(back.value(), rows[i]) << i;
  }
  // The index columns follow the generator. For row 14, words is 14 × 37 mod 1000 = 518, depth is
  // 14 mod 6 = 2 and inlinks is 14 mod 11 = 3, the same formulas the sort test uses.
  EXPECT_EQ(texts("SELECT address||' '||status||' '||words||' '||depth||' '||inlinks FROM "
                  "crawl_row_index WHERE crawl_id=" +
                  std::to_string(id) + " AND position=14"),
            std::vector<std::string>{Generated::url(14) + " 301 518 2 3"});
}

TEST_F(CrawlStorage, IssuesGroupByTabAndLabelWithLifecycleAgainstTheNewestEarlierCrawl) {
  auto row = [](std::string url, std::unordered_map<std::string, std::vector<std::string>> issues) {
    return make_row(std::move(url), 200, {"Internal"}, std::move(issues));
  };
  const std::int64_t first = stored("p", {row("https://a/1", {{"Page Titles", {"Missing"}}})});
  const std::int64_t second = stored("p", {row("https://a/2", {{"H1", {"Missing"}}})});
  // Same second for all three: the newest earlier crawl is the one with the higher id.
  exec("UPDATE crawls SET created_at='2026-01-01 00:00:00'");
  const std::int64_t third =
      stored("p", {row("https://a/3", {{"Page Titles", {"Missing", "Missing"}},
                                       {"Issue Pages", {"Page Titles: Missing", "H1: Missing"}}}),
                   row("https://a/4", {{"H1", {"Missing"}}, {"Page Titles", {"Missing"}}})});
  const std::int64_t other = stored("q", {row("https://a/5", {{"H1", {"Missing"}}})});

  // The first crawl of a project has nothing earlier to compare with, so each of its groups is
  // New.
  EXPECT_EQ(groups(first),
            std::vector<std::string>{R"(Page Titles::Missing New 1 200 ["https://a/1"])"});
  // H1 is Persistent because the second crawl had it. Page Titles is New although the first crawl
  // had it, since only the newest earlier crawl counts. a/3 carries "Missing" twice, so the URL is
  // listed twice and the count is 3. The "Issue Pages" entries form no group of their own.
  EXPECT_EQ(groups(third),
            (std::vector<std::string>{
                R"(H1::Missing Persistent 1 200 ["https://a/4"])",
                R"(Page Titles::Missing New 3 200 ["https://a/3","https://a/3","https://a/4"])"}));
  // Crawls of project p do not count as earlier crawls for q.
  EXPECT_EQ(groups(other), std::vector<std::string>{R"(H1::Missing New 1 200 ["https://a/5"])"});
  (void)second;
}

TEST_F(CrawlStorage, QuickFilterLabelsFollowContentTypeIndexabilityAndIssues) {
  struct Case {
    const char* content_type;
    const char* indexability;
    std::unordered_map<std::string, std::vector<std::string>> issues;
    std::vector<std::string> labels;  // in label order
  };
  // "html" requires a lower-case "text/html" prefix and "indexable" requires the exact text
  // "Indexable". Any other indexability, even lower-case "indexable", gives "nonindexable". An
  // issue map whose only label list is empty gives no "issues" label.
  const Case kCases[] = {
      {"text/html; charset=utf-8", "Indexable", {}, {"html", "indexable"}},
      {"TEXT/HTML", "Indexable", {}, {"indexable"}},
      {"text/html", "Non-indexable: noindex", {}, {"html", "nonindexable"}},
      {"text/html", "indexable", {}, {"html", "nonindexable"}},
      {"application/pdf", "Indexable", {{"Issue Pages", {"H1: Missing"}}}, {"indexable", "issues"}},
      {"application/pdf", "Indexable", {{"H1", {}}}, {"indexable"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.content_type) + " / " + c.indexability);
    records::CrawlRow row = make_row("https://a/", 200, {"Internal"}, c.issues);
    row.content_type = c.content_type;
    row.indexability = c.indexability;
    const std::int64_t id = stored("p", {row});
    // Quick-filter labels are stored as facets under the tab "__segment__".
    EXPECT_EQ(texts("SELECT label FROM crawl_row_facets WHERE tab='__segment__' AND crawl_id=" +
                    std::to_string(id) + " ORDER BY label"),
              c.labels);
  }
}

TEST_F(CrawlStorage, SearchTextJoinsTheSixPartsAndLowerCasesThemFully) {
  records::CrawlRow row =
      make_row("https://A.example/Ä", 200, {"Internal"}, {{"H1", {"Missing H1"}}});
  row.title = "ΟΔΟΣ İstanbul";
  row.canonical = "";
  // Empty parts still keep their separating spaces, which gives the run of three spaces. The
  // lower-casing is full Unicode: "Ä" and Greek capitals are lowered, and "İ" becomes "i" plus a
  // combining dot.
  EXPECT_EQ(crawl_row_search_text(row), "https://a.example/ä οδος i̇stanbul   indexable missing h1");
  struct Case {
    const char* in;
    const char* out;
  };
  // "ΣΑΣ" shows word-final sigma: the last letter becomes "ς" and the first becomes "σ".
  const Case kCases[] = {{"ABC xyz", "abc xyz"}, {"ÉCOLE", "école"}, {"ΣΑΣ", "σας"}, {"", ""}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(lower_case(c.in), c.out);
  }
}

TEST_F(CrawlStorage, AFailureWhileStoringTheThirdRowLeavesNothingOfTheCrawl) {
  const std::int64_t kept = stored("p", Generated::rows(5));
  // Positions start at 0, so this trigger refuses the third row after two rows of the same crawl
  // have been inserted.
  exec(
      "CREATE TRIGGER refuse_third BEFORE INSERT ON crawl_rows WHEN NEW.position=2 "
      "BEGIN SELECT RAISE(ABORT,'database or disk is full'); END");
  Result<std::int64_t> id = store("p", Generated::rows(5));
  ASSERT_FALSE(id.ok());
  // The trigger's RAISE message is returned as the error text unchanged.
  EXPECT_EQ(id.error(), "database or disk is full");
  // Only the crawl stored before the trigger remains, so the failed crawl's record is rolled back
  // too.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM crawls"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM crawl_rows WHERE crawl_id<>" + std::to_string(kept)), 0);
  EXPECT_EQ(
      scalar("SELECT COUNT(*) FROM crawl_issue_groups WHERE crawl_id<>" + std::to_string(kept)), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM crawl_row_index WHERE crawl_id<>" + std::to_string(kept)),
            0);
}

// A failure at any table the store writes rolls the whole crawl back: nothing of it is left in
// any table, and the crawl stored before it is untouched.
TEST_F(CrawlStorage, AFailureAtAnyTableLeavesNothingOfTheCrawlInAnyTable) {
  const char* kTables[] = {"crawl_rows",
                           "crawl_row_index",
                           "crawl_facets",
                           "crawl_view_facets",
                           "crawl_row_facets",
                           "crawl_issue_groups",
                           "crawl_requirement_cache",
                           "crawl_recommendations"};
  const std::vector<records::CrawlRow> rows = Generated::rows(60);
  const std::int64_t kept = stored("p", rows);
  for (const char* table : kTables) {
    // Guards the test itself: a table that gets no rows would trip no trigger and would pass
    // without checking anything.
    ASSERT_GT(count(table, kept), 0)
        << table << " gets no row from this crawl: the case tests nothing";
  }
  for (const char* failing : kTables) {
    SCOPED_TRACE(failing);
    // RAISE(FAIL) keeps what the current statement has already changed, so only the store's
    // transaction can remove the rows written earlier.
    exec(std::string("CREATE TRIGGER inject_failure BEFORE INSERT ON ") + failing +
         " BEGIN SELECT RAISE(FAIL,'injected failure'); END");
    Result<std::int64_t> id = store("p", rows);
    // Dropped straight after the call, before any assertion can return early, so the next
    // iteration can create a trigger with the same name.
    exec("DROP TRIGGER inject_failure");
    ASSERT_FALSE(id.ok());
    EXPECT_EQ(id.error(), "injected failure");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM crawls WHERE id<>" + std::to_string(kept)), 0);
    for (const char* table : kTables) {
      EXPECT_EQ(scalar(std::string("SELECT COUNT(*) FROM ") + table + " WHERE crawl_id<>" +
                       std::to_string(kept)),
                0)
          << table;
      // The earlier crawl keeps its rows in every table after each rollback.
      EXPECT_GT(count(table, kept), 0) << table;
    }
  }
}

TEST_F(CrawlStorage, DeleteRemovesEveryDerivedRowAndLeavesTheOtherCrawl) {
  const std::int64_t gone = stored("p", Generated::rows(40));
  const std::int64_t kept = stored("p", Generated::rows(40));
  // Every table that keys rows by crawl, whoever created it; a job only points at its crawl.
  const std::vector<std::string> tables = texts(
      "SELECT m.name FROM sqlite_master m, pragma_table_info(m.name) c WHERE m.type='table' AND "
      "c.name='crawl_id' AND m.name<>'crawl_jobs' ORDER BY 1");
  // Makes sure the schema query really finds the known tables, so an empty discovery cannot pass
  // the loops below.
  for (const char* expected :
       {"crawl_facets", "crawl_issue_groups", "crawl_recommendations", "crawl_requirement_cache",
        "crawl_row_facets", "crawl_row_index", "crawl_rows", "crawl_view_facets"}) {
    EXPECT_NE(std::find(tables.begin(), tables.end(), expected), tables.end()) << expected;
  }
  std::vector<std::int64_t> kept_before;
  for (const std::string& table : tables) {
    EXPECT_GT(count(table, gone), 0) << table;
    kept_before.push_back(count(table, kept));
  }

  ASSERT_TRUE(delete_crawl(db(), gone).ok());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM crawls WHERE id=" + std::to_string(gone)), 0);
  for (std::size_t i = 0; i < tables.size(); ++i) {
    EXPECT_EQ(count(tables[i], gone), 0) << tables[i];
    EXPECT_EQ(count(tables[i], kept), kept_before[i]) << tables[i];
  }
  // Deleting an id that does not exist succeeds.
  EXPECT_TRUE(delete_crawl(db(), 987654).ok());
}

// Rows read as a crawl job's are: each pass in order, and start_visits on threads of the
// source's own, here one per call going backwards from the last row, so that nothing the store
// writes may depend on the order or the thread of the visits.
records::CrawlRowSource threaded_source(const std::vector<records::CrawlRow>& rows) {
  // Starts from the plain in-order source, then replaces only start_visits.
  records::CrawlRowSource source = records::row_source(rows);
  source.start_visits = [&rows](std::size_t first, std::size_t last,
                                const records::CrawlRowSource::Visit& visit) {
    // Each call gets its own thread, which visits first to last - 1 in reverse order. The
    // shared_ptr lets the copied Wait reach the thread, and the joinable check makes a second wait
    // a no-op. rows is captured by reference, so it must outlive the returned source.
    auto worker = std::make_shared<std::thread>([&rows, first, last, visit] {
      for (std::size_t i = last; i > first; --i) visit(i - 1, rows[i - 1]);
    });
    return records::CrawlRowSource::Wait([worker] {
      if (worker->joinable()) worker->join();
    });
  };
  return source;
}

TEST_F(CrawlStorage, RowsPreparedOnOtherThreadsAreStoredAsRowsReadInTurn) {
  // Several chunks of prepared rows and a last one cut short.
  std::vector<records::CrawlRow> rows = Generated::rows(700);
  analysis::materialize_cross_row_issues(rows);
  // The same rows are stored twice, in turn under p and threaded under q. Equal table texts then
  // show that the output does not depend on visit order or thread.
  const std::int64_t in_turn = stored("p", rows);
  Result<std::int64_t> threaded = with_db([&](Connection& c) {
    return store_crawl(c, "q", "https://example.com/", threaded_source(rows));
  });
  ASSERT_TRUE(threaded.ok()) << threaded.error();
  const std::vector<std::string> expected = crawl_tables(in_turn);
  // The expected text must cover at least the rows, the index and one facet per row; otherwise the
  // equality check would prove little.
  ASSERT_GT(expected.size(), 3 * rows.size());
  EXPECT_EQ(crawl_tables(threaded.value()), expected);

  // A row refused while the next rows are being prepared: nothing of the crawl is left.
  for (const char* table : {"crawl_rows", "crawl_row_index"}) {
    SCOPED_TRACE(table);
    // Refuses position 300, in the middle of the 700 rows, while later chunks are still being
    // prepared on the source's threads.
    exec(std::string("CREATE TRIGGER refuse_row BEFORE INSERT ON ") + table +
         " WHEN NEW.position=300 BEGIN SELECT RAISE(ABORT,'database or disk is full'); END");
    Result<std::int64_t> refused = with_db([&](Connection& c) {
      return store_crawl(c, "q", "https://example.com/", threaded_source(rows));
    });
    exec("DROP TRIGGER refuse_row");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "database or disk is full");
    // Only the two crawls stored successfully above remain.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM crawls"), 2);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM " + std::string(table) + " WHERE crawl_id>" +
                     std::to_string(threaded.value())),
              0);
  }
}

TEST_F(CrawlStorage, CommandsFailOnAPoisonedLockAndStoreNothing) {
  db().poison_for_test();
  // The poisoned lock stops save_crawl before it writes, and delete_crawl fails the same way.
  Result<std::int64_t> saved = save_crawl(db(), "p", "https://a/", Generated::rows(3));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "poisoned lock: another task failed inside");
  Result<void> deleted = delete_crawl(db(), 1);
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(deleted.error(), "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace quillon::store
