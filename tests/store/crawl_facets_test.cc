/*
 * Checks how crawl rows become facets: status classes, tab and issue counts, row positions and
 * sorted issue summaries. It also checks how the full and view facet forms are written to JSON and
 * read back, and the back-fill that rebuilds a crawl's derived tables. The back-fill tests store
 * crawls through the normal store path and delete or corrupt derived rows with plain SQL. They
 * then run backfill_crawl_facets and compare every derived table to a snapshot taken before. View
 * facets are the full facets without the position maps, and the two readers differ in which fields
 * they demand.
 */
#include "core/analysis/crawl_facets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/store/crawl_backfill.h"
#include "core/store/crawl_storage.h"
#include "tests/store/storage_fixture.h"

namespace quillon::analysis {
namespace {

using records::CrawlRow;
using store::testing::Generated;
using store::testing::make_row;
using store::testing::StorageTest;

TEST(CrawlFacets, StatusClassesCountSuccessAndRedirectOnly) {
  struct Case {
    std::uint16_t status;
    std::uint64_t success;
    std::uint64_t redirect;
  };
  // Statuses 200 to 299 count as success and 300 to 399 as redirect; 0, 199 and 400 fall in
  // neither class.
  const Case kCases[] = {
      {0, 0, 0},   {199, 0, 0}, {200, 1, 0}, {299, 1, 0},
      {300, 0, 1}, {304, 0, 1}, {399, 0, 1}, {400, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.status);
    const CrawlFacets facets = build_crawl_facets({make_row("https://a/", c.status, {"Internal"})});
    EXPECT_EQ(facets.success_count, c.success);
    EXPECT_EQ(facets.redirect_count, c.redirect);
  }
}

TEST(CrawlFacets, CountsTabsIssuesAndPositionsInRowOrder) {
  const std::vector<records::CrawlRow> rows = {
      make_row("https://a/0", 200, {"Internal", "Page Titles"},
               {{"Page Titles", {"Missing"}}, {"H1", {"Missing", "Missing"}}}),
      make_row("https://a/1", 200, {"Internal"}, {{"Page Titles", {}}, {"H1", {}}}),
      make_row("https://a/2", 200, {"Internal", "Page Titles", "Page Titles"},
               {{"Page Titles", {"Too short"}}}),
  };
  const CrawlFacets facets = build_crawl_facets(rows);
  // Tabs count each occurrence, not each row: Page Titles is 1 from row 0 plus 2 from row 2, where
  // it is listed twice, giving 3, and its position list holds three matching entries.
  EXPECT_EQ(facets.tab_counts, (CountMap{{"Internal", 3}, {"Page Titles", 3}}));
  EXPECT_EQ(facets.tab_positions.at("Page Titles"), (PositionList{0, 2, 2}));
  // Row 1's empty lists leave no trace; row 0 counts once per key.
  EXPECT_EQ(facets.tab_issue_counts, (CountMap{{"Page Titles", 2}, {"H1", 1}}));
  EXPECT_EQ(facets.issue_count, 2u);
  // Issue positions and summary counts follow occurrences: row 0 lists H1 "Missing" twice, so
  // position 0 appears twice and the summary count is 2.
  EXPECT_EQ(facets.issue_positions.at("H1").at("Missing"), (PositionList{0, 0}));
  EXPECT_EQ(facets.issue_summaries.at("H1"), (std::vector<CrawlFacetIssue>{{"Missing", 2}}));
  EXPECT_EQ(facets.issue_positions.at("Page Titles").at("Too short"), (PositionList{2}));
}

TEST(CrawlFacets, IssueSummariesSortByCountThenLabelBytes) {
  std::vector<records::CrawlRow> rows;
  // Each call appends `times` rows carrying one issue label, so that label's summary count equals
  // `times`.
  auto add = [&](const std::string& label, int times) {
    for (int i = 0; i < times; ++i) {
      rows.push_back(make_row("https://a/", 200, {"Page Titles"}, {{"Page Titles", {label}}}));
    }
  };
  add("Too short", 3);
  add("Missing", 3);
  add("Duplicate", 5);
  add("Miss", 3);
  const CrawlFacets facets = build_crawl_facets(rows);
  // Higher counts come first; equal counts order by label bytes ascending, so "Miss" precedes
  // "Missing" because a prefix sorts first.
  EXPECT_EQ(facets.issue_summaries.at("Page Titles"),
            (std::vector<CrawlFacetIssue>{
                {"Duplicate", 5}, {"Miss", 3}, {"Missing", 3}, {"Too short", 3}}));
}

TEST(CrawlFacets, EmptyFacetsStillWriteEveryKey) {
  // Empty maps and zero counts are still written, so a reader sees every key; the view form
  // carries no position maps.
  EXPECT_EQ(write_crawl_facets(build_crawl_facets({})),
            R"({"tabCounts":{},"tabIssueCounts":{},"issueSummaries":{},"tabPositions":{},)"
            R"("issuePositions":{},"successCount":0,"redirectCount":0,"issueCount":0})");
  EXPECT_EQ(write_crawl_view_facets(CrawlViewFacets{}),
            R"({"tabCounts":{},"tabIssueCounts":{},"issueSummaries":{},"successCount":0,)"
            R"("redirectCount":0,"issueCount":0})");
}

TEST(CrawlFacets, WrittenFacetsReadBackAndTheValueFormMatchesTheText) {
  // Sixty generated rows feed a full round trip: write, read back, and compare to the original
  // facets.
  const CrawlFacets facets = build_crawl_facets(Generated::rows(60));
  const std::string text = write_crawl_facets(facets);
  Result<CrawlFacets> back = read_crawl_facets(text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back.value(), facets);
  // Parsing the written text must give the same JSON value that write_crawl_facets_value builds,
  // so the text and value writers agree.
  EXPECT_EQ(json::Json::parse(text), write_crawl_facets_value(facets));

  const CrawlViewFacets view = make_crawl_view_facets(facets);
  Result<CrawlViewFacets> view_back = read_crawl_view_facets(write_crawl_view_facets(view));
  ASSERT_TRUE(view_back.ok()) << view_back.error();
  EXPECT_EQ(view_back.value(), view);
  // The view keeps the full facets' issue summaries unchanged.
  EXPECT_EQ(view.issue_summaries, facets.issue_summaries);
  EXPECT_EQ(json::Json::parse(write_crawl_view_facets(view)), write_crawl_view_facets_value(view));
}

TEST(CrawlFacets, StoredTextsReadByTheirRules) {
  struct Case {
    const char* text;
    bool view;
    const char* error;  // empty: reads
  };
  // Full facets tolerate missing and unknown fields but reject duplicate keys, a summary without
  // its count and a negative count. View facets require every field, so "{}" fails naming
  // tabCounts. Each error carries the parser's line and column.
  const Case kCases[] = {
      {"{}", false, ""},
      {R"({"successCount":2,"future":[1,2]})", false, ""},
      {R"({"successCount":1,"successCount":2})", false,
       "duplicate field `successCount` at line 1 column 32"},
      {R"({"issueSummaries":{"H1":[{"label":"Missing"}]}})", false,
       "missing field `count` at line 1 column 44"},
      {R"({"tabCounts":{"H1":-1}})", false,
       "invalid value: integer `-1`, expected u64 at line 1 column 21"},
      {"{}", true, "missing field `tabCounts` at line 1 column 2"},
      {R"({"tabCounts":{},"tabIssueCounts":{},"issueSummaries":{},"successCount":0,)"
       R"("redirectCount":0})",
       true, "missing field `issueCount` at line 1 column 91"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    std::string error;
    // Both readers report failure the same way, so an empty string stands for a successful read in
    // either branch.
    if (c.view) {
      Result<CrawlViewFacets> r = read_crawl_view_facets(c.text);
      if (!r.ok()) error = r.error();
    } else {
      Result<CrawlFacets> r = read_crawl_facets(c.text);
      if (!r.ok()) error = r.error();
    }
    EXPECT_EQ(error, c.error);
  }
}

// ---- The start-up back-fill ----

class Backfill : public StorageTest {
 protected:
  // Stores through store_crawl on the fixture's connection, which also writes the derived rows
  // that the snapshot later reads.
  std::int64_t store(const std::string& project, std::vector<records::CrawlRow> rows) {
    return with_db([&](store::Connection& c) {
      Result<std::int64_t> id = store::store_crawl(c, project, "https://example.com/", rows);
      EXPECT_TRUE(id.ok()) << id.error();
      return id.ok() ? id.value() : -1;
    });
  }

  // Every derived row of a crawl, in a form that ignores the (undefined) member order of maps.
  struct Derived {
    std::optional<CrawlFacets> facets;
    std::optional<CrawlViewFacets> view_facets;
    std::vector<std::string> requirements;
    std::vector<std::string> index;  // position, address, status, sorted search words
    std::vector<std::string> filters;

    bool operator==(const Derived&) const = default;
  };

  // Collects one crawl's derived rows with plain SQL; a facet text that fails to read leaves its
  // optional empty, so a broken stored text never equals a readable one.
  Derived derived(std::int64_t id) {
    const std::string where = " WHERE crawl_id=" + std::to_string(id);
    Derived out;
    for (const std::string& text : texts("SELECT facets_json FROM crawl_facets" + where)) {
      Result<CrawlFacets> f = read_crawl_facets(text);
      if (f.ok()) out.facets = f.value();
    }
    for (const std::string& text : texts("SELECT facets_json FROM crawl_view_facets" + where)) {
      Result<CrawlViewFacets> f = read_crawl_view_facets(text);
      if (f.ok()) out.view_facets = f.value();
    }
    out.requirements = texts("SELECT results_json FROM crawl_requirement_cache" + where);
    // Each index row is flattened to position, address, status and search words, joined by single
    // spaces.
    for (std::string line : texts("SELECT position||' '||address||' '||status||' '||search_text "
                                  "FROM crawl_row_index" +
                                  where + " ORDER BY position")) {
      std::vector<std::string> words;
      std::size_t start = 0;
      // Splits on spaces; the i > start check skips empty pieces, so repeated spaces add no empty
      // words.
      for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == ' ') {
          if (i > start) words.push_back(line.substr(start, i - start));
          start = i + 1;
        }
      }
      // The first three words keep their place; only the search words are sorted, so their stored
      // order does not affect the comparison.
      std::sort(words.begin() + 3, words.end());
      std::string joined;
      for (const std::string& w : words) joined += w + " ";
      out.index.push_back(joined);
    }
    // Row facets become tab/label/position strings in a fixed order, so the comparison does not
    // depend on insertion order.
    out.filters = texts("SELECT tab||'/'||label||'/'||position FROM crawl_row_facets" + where +
                        " ORDER BY tab,label,position");
    return out;
  }

  Result<void> backfill() {
    return with_db([](store::Connection& c) { return backfill_crawl_facets(c); });
  }
};

TEST_F(Backfill, RestoresWhatWasDeletedFromEachCrawl) {
  const std::int64_t first = store("p", Generated::rows(40));
  const std::int64_t second = store("p", Generated::rows(25));
  const Derived first_before = derived(first);
  const Derived second_before = derived(second);
  // The first crawl loses its facets and requirement cache, the second only its segment filters
  // and its index, so the pass must find each gap per crawl and per table.
  exec("DELETE FROM crawl_facets WHERE crawl_id=" + std::to_string(first));
  exec("DELETE FROM crawl_requirement_cache WHERE crawl_id=" + std::to_string(first));
  exec("DELETE FROM crawl_row_facets WHERE tab='__segment__' AND crawl_id=" +
       std::to_string(second));
  exec("DELETE FROM crawl_row_index WHERE crawl_id=" + std::to_string(second));

  Result<void> done = backfill();
  ASSERT_TRUE(done.ok()) << done.error();
  // Restored rows match the snapshots exactly, including view facets that were never deleted.
  EXPECT_EQ(derived(first), first_before);
  EXPECT_EQ(derived(second), second_before);
  // A complete pass leaves nothing for the next start.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM crawl_row_index"), 65);
}

TEST_F(Backfill, ReusesStoredFacetsThatReadAndRebuildsThoseThatDoNot) {
  const std::int64_t kept = store("p", Generated::rows(10));
  const std::int64_t broken = store("p", Generated::rows(10));
  // Readable but incomplete: only tabCounts, tabPositions and successCount, which the full reader
  // accepts.
  const std::string crafted =
      R"({"tabCounts":{"Images":7},"tabPositions":{"Images":[3]},"successCount":9})";
  exec("UPDATE crawl_facets SET facets_json='" + crafted +
       "' WHERE crawl_id=" + std::to_string(kept));
  exec(
      R"(UPDATE crawl_facets SET facets_json='{"successCount":1,"successCount":2}' WHERE crawl_id=)" +
      std::to_string(broken));
  // With every view row gone, the pass has to derive view facets for both crawls.
  exec("DELETE FROM crawl_view_facets");

  ASSERT_TRUE(backfill().ok());
  Result<CrawlViewFacets> view = read_crawl_view_facets(
      texts("SELECT facets_json FROM crawl_view_facets WHERE crawl_id=" + std::to_string(kept))
          .at(0));
  ASSERT_TRUE(view.ok()) << view.error();
  // The kept crawl's view comes from the crafted text, not from its rows, so stored facets that
  // read are reused as they are.
  EXPECT_EQ(view->tab_counts, (CountMap{{"Images", 7}}));
  EXPECT_EQ(view->success_count, 9u);
  // Its row filters also follow the crafted tabPositions: one Images filter at position 3.
  EXPECT_EQ(texts("SELECT position FROM crawl_row_facets WHERE tab='Images' AND crawl_id=" +
                  std::to_string(kept)),
            std::vector<std::string>{"3"});
  // The duplicate-key text fails to read, so the broken crawl's facets are rebuilt from its rows
  // and equal a fresh build of the same generated rows.
  EXPECT_EQ(derived(broken).facets, build_crawl_facets(Generated::rows(10)));
}

TEST_F(Backfill, ALegacyCrawlGetsItsIndexFromTheResultsColumn) {
  // Inserted by plain SQL, this crawl has only its results column and none of the derived rows.
  exec(
      "INSERT INTO crawls(project_id,start_url,url_count,results_json) "
      "VALUES('p','https://a/',2,'" +
      records::write_crawl_rows({Generated::row(1), Generated::row(4)}) + "')");
  ASSERT_TRUE(backfill().ok());
  // The index is built from the rows of the results column, in their order.
  EXPECT_EQ(texts("SELECT address FROM crawl_row_index ORDER BY position"),
            (std::vector<std::string>{Generated::url(1), Generated::url(4)}));
  // The one crawl gets one requirement cache row.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM crawl_requirement_cache"), 1);
}

TEST_F(Backfill, AFailingCrawlIsLeftAsItWasAndEndsThePass) {
  // All three crawls use the same 12 generated rows, and Derived holds no crawl id, so their
  // restored derived rows are equal.
  const std::int64_t first = store("p", Generated::rows(12));
  const std::int64_t second = store("p", Generated::rows(12));
  const std::int64_t third = store("p", Generated::rows(12));
  const Derived first_before = derived(first);
  // The derived tables are emptied for all three crawls.
  exec("DELETE FROM crawl_facets");
  exec("DELETE FROM crawl_view_facets");
  exec("DELETE FROM crawl_row_facets");
  exec("DELETE FROM crawl_row_index");
  exec("DELETE FROM crawl_requirement_cache");
  // The second crawl fails at its last step, after its facets, filters and index were written.
  exec("CREATE TRIGGER refuse_second BEFORE INSERT ON crawl_requirement_cache WHEN NEW.crawl_id=" +
       std::to_string(second) + " BEGIN SELECT RAISE(ABORT,'disk quota reached'); END");

  Result<void> done = backfill();
  ASSERT_FALSE(done.ok());
  // The trigger's message comes back as the pass's error.
  EXPECT_EQ(done.error(), "disk quota reached");
  EXPECT_EQ(derived(first), first_before);
  // The second crawl's facets, filters and index were written before the failure yet none remain,
  // so a crawl's writes are undone together.
  EXPECT_EQ(derived(second), Derived{}) << "a half-written crawl was left behind";
  // The third crawl is never reached because the failure ends the pass.
  EXPECT_EQ(derived(third), Derived{});

  exec("DROP TRIGGER refuse_second");
  // With the trigger gone, a new pass finishes the crawls left behind; both then equal the first
  // crawl's snapshot because they share its rows.
  ASSERT_TRUE(backfill().ok());
  EXPECT_EQ(derived(second), first_before);
  EXPECT_EQ(derived(third), first_before);
}

}  // namespace
}  // namespace quillon::analysis
