/*
 * Checks reading crawls back. load_crawl returns a crawl's rows from crawl_rows, or else from the
 * legacy results column, and classifies untagged rows and marks exact duplicates in the copy it
 * returns. load_latest_crawl picks a project's newest crawl, and list_crawls and list_crawl_views
 * list the ten newest with their stored facets. Fixture helpers either save through save_crawl or
 * insert crawl and row records with plain SQL. Tests can therefore place broken or unclassified
 * text directly in the tables.
 */
#include "core/store/crawl_loading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/store/crawl_storage.h"
#include "tests/store/storage_fixture.h"

namespace quillon::store {
namespace {

using testing::Generated;
using testing::make_row;
using testing::StorageTest;

class CrawlLoading : public StorageTest {
 protected:
  std::int64_t stored(const std::string& project, const std::vector<records::CrawlRow>& rows) {
    Result<std::int64_t> id = save_crawl(db(), project, "https://example.com/", rows);
    EXPECT_TRUE(id.ok()) << id.error();
    return id.ok() ? id.value() : -1;
  }
  // Stores a crawl with url_count 0 and the given results text, and returns MAX(id) as the new
  // crawl's id.
  std::int64_t legacy(const std::string& results_json) {
    exec(
        "INSERT INTO crawls(project_id,start_url,url_count,results_json) VALUES('p','https://a/',"
        "0,'" +
        results_json + "')");
    return scalar("SELECT MAX(id) FROM crawls");
  }
  // The row text goes inside a single-quoted SQL literal, so callers pass text with no single
  // quote in it.
  void insert_row(std::int64_t id, int position, const std::string& json) {
    exec("INSERT INTO crawl_rows(crawl_id,position,row_json) VALUES(" + std::to_string(id) + "," +
         std::to_string(position) + ",'" + json + "')");
  }
  std::vector<std::string> urls(const std::vector<records::CrawlRow>& rows) {
    std::vector<std::string> out;
    for (const records::CrawlRow& row : rows) out.push_back(row.url);
    return out;
  }
};

TEST_F(CrawlLoading, UnreadableStoredRowsAreSkipped) {
  // The results column holds an empty array, yet rows come back: with crawl_rows present, those
  // are what load_crawl reads.
  const std::int64_t id = legacy("[]");
  insert_row(id, 0, records::write_crawl_row(Generated::row(1)));
  // Truncated JSON: this row fails to parse and is dropped without failing the load.
  insert_row(id, 1, R"({"url":"https://broken/")");
  insert_row(id, 2, records::write_crawl_row(Generated::row(2)));
  Result<std::vector<records::CrawlRow>> rows = load_crawl(db(), id);
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(urls(rows.value()), (std::vector<std::string>{Generated::url(1), Generated::url(2)}));
}

TEST_F(CrawlLoading, LegacyCrawlsReadTheirResultsColumn) {
  const std::int64_t good =
      legacy(records::write_crawl_rows({Generated::row(3), Generated::row(7)}));
  Result<std::vector<records::CrawlRow>> rows = load_crawl(db(), good);
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(urls(rows.value()), (std::vector<std::string>{Generated::url(3), Generated::url(7)}));

  // A broken results column fails the whole load with the parser's message, unlike a broken
  // crawl_rows entry.
  const std::int64_t broken = legacy(R"([{"url":"x"},)");
  Result<std::vector<records::CrawlRow>> failed = load_crawl(db(), broken);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "missing field `status` at line 1 column 12");

  // An unknown crawl id is an error, not an empty list.
  Result<std::vector<records::CrawlRow>> missing = load_crawl(db(), 4242);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Query returned no rows");
}

TEST_F(CrawlLoading, UnclassifiedRowsAreClassifiedAndDuplicatesMarkedOnTheWayOut) {
  // With no tabs, this row is classified on load and gains Internal.
  records::CrawlRow plain = make_row("https://a/plain", 200, {});
  records::CrawlRow twin_a = make_row("https://a/twin-a", 200, {"Internal"});
  records::CrawlRow twin_b = make_row("https://a/twin-b", 200, {"Internal"});
  // Equal content hashes mark both twins as exact duplicates.
  twin_a.content_hash = twin_b.content_hash = "same";
  records::CrawlRow classified = make_row("https://a/kept", 404, {"Internal", "Response Codes"},
                                          {{"Response Codes", {"4xx client error"}}});
  const std::int64_t id = legacy("[]");
  int position = 0;
  for (const records::CrawlRow& row : {plain, twin_a, twin_b, classified}) {
    insert_row(id, position++, records::write_crawl_row(row));
  }
  Result<std::vector<records::CrawlRow>> rows = load_crawl(db(), id);
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 4u);
  EXPECT_NE(std::find(rows->at(0).tabs.begin(), rows->at(0).tabs.end(), "Internal"),
            rows->at(0).tabs.end());
  for (int twin : {1, 2}) {
    EXPECT_EQ(rows->at(twin).issues.at("Duplicates"), std::vector<std::string>{"Exact duplicate"});
  }
  // A row that already carries tabs and issues comes back unchanged.
  EXPECT_EQ(rows->at(3), classified);
  // The stored text is untouched.
  EXPECT_EQ(texts("SELECT row_json FROM crawl_rows WHERE position=0"),
            std::vector<std::string>{records::write_crawl_row(plain)});
}

TEST_F(CrawlLoading, LatestCrawlIsTheNewestOfTheProjectOrNothing) {
  stored("p", {Generated::row(1)});
  stored("p", {Generated::row(2)});
  stored("q", {Generated::row(3)});
  // With every creation time equal, the id picks the newest: the second crawl of p, not q's later
  // one.
  exec("UPDATE crawls SET created_at='2026-01-01 00:00:00'");
  Result<std::vector<records::CrawlRow>> rows = load_latest_crawl(db(), "p");
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(urls(rows.value()), std::vector<std::string>{Generated::url(2)});
  // An unknown project gives success with no rows.
  Result<std::vector<records::CrawlRow>> none = load_latest_crawl(db(), "nobody");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST_F(CrawlLoading, ListsShowTheTenNewestWithCountsAndFacets) {
  std::vector<std::int64_t> ids;
  // Only the last crawl has 120 rows, so the newest summary can be told apart by its counts.
  for (int i = 0; i < 12; ++i) ids.push_back(stored("p", Generated::rows(i == 11 ? 120 : 2)));
  stored("other", Generated::rows(2));
  // The six oldest crawls get an earlier time and the rest a later one; with ties broken by id,
  // the list runs from ids[11] down to ids[2], and ids[0] and ids[1] fall past the limit of ten.
  exec("UPDATE crawls SET created_at='2026-01-01 00:00:00' WHERE id>" + std::to_string(ids[5]));
  exec("UPDATE crawls SET created_at='2025-01-01 00:00:00' WHERE id<=" + std::to_string(ids[5]));

  Result<std::vector<CrawlSummary>> crawls = list_crawls(db(), "p");
  Result<std::vector<CrawlViewSummary>> views = list_crawl_views(db(), "p");
  ASSERT_TRUE(crawls.ok()) << crawls.error();
  ASSERT_TRUE(views.ok()) << views.error();
  ASSERT_EQ(crawls->size(), 10u);
  ASSERT_EQ(views->size(), 10u);
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(crawls->at(i).id, ids[11 - i]);
    EXPECT_EQ(views->at(i).id, ids[11 - i]);
  }
  const CrawlSummary& newest = crawls->at(0);
  EXPECT_EQ(newest.url_count, 120);
  EXPECT_EQ(newest.created_at, "2026-01-01 00:00:00");
  // 120 rows: 30 without a title, 12 answering 404, 3 sharing a hash.
  EXPECT_EQ(newest.facets.tab_counts.at("Page Titles"), 30u);
  EXPECT_EQ(newest.facets.tab_counts.at("Duplicates"), 3u);
  EXPECT_EQ(newest.facets.tab_issue_counts.at("Response Codes"), 12u);
  // The listed view facets equal the view form built from the listed full facets.
  EXPECT_EQ(views->at(0).facets, analysis::make_crawl_view_facets(newest.facets));
  ASSERT_FALSE(newest.issue_groups.empty());
  // Issue group ids join tab and label with "::".
  EXPECT_EQ(newest.issue_groups.front().id, "Page Titles::Missing");

  const json::Json written = write_crawl_view_summary(views->at(0));
  std::vector<std::string> keys;
  for (const auto& [key, value] : written.items()) keys.push_back(key);
  // A view summary is written with exactly these keys, in this order.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "startUrl", "urlCount", "createdAt", "facets"}));
}

TEST_F(CrawlLoading, MissingOrUnreadableFacetsListAsEmptyFacets) {
  const std::int64_t id = stored("p", Generated::rows(8));
  // With no full facets row and a view row holding only tabCounts, which the view reader refuses,
  // both lists still succeed, with empty facets.
  exec("DELETE FROM crawl_facets");
  exec("UPDATE crawl_view_facets SET facets_json='{\"tabCounts\":{}}'");
  Result<std::vector<CrawlSummary>> crawls = list_crawls(db(), "p");
  Result<std::vector<CrawlViewSummary>> views = list_crawl_views(db(), "p");
  ASSERT_TRUE(crawls.ok() && views.ok());
  EXPECT_EQ(crawls->at(0).id, id);
  EXPECT_EQ(crawls->at(0).facets, analysis::CrawlFacets{});
  EXPECT_EQ(views->at(0).facets, analysis::CrawlViewFacets{});
  // A missing view row also lists as empty facets.
  exec("DELETE FROM crawl_view_facets");
  views = list_crawl_views(db(), "p");
  ASSERT_TRUE(views.ok());
  EXPECT_EQ(views->at(0).facets, analysis::CrawlViewFacets{});
}

TEST_F(CrawlLoading, CommandsFailOnAPoisonedLock) {
  db().poison_for_test();
  // Every load and list command reports this same text once the lock is poisoned.
  const std::string kPoisoned = "poisoned lock: another task failed inside";
  EXPECT_EQ(load_crawl(db(), 1).error(), kPoisoned);
  EXPECT_EQ(load_latest_crawl(db(), "p").error(), kPoisoned);
  EXPECT_EQ(list_crawls(db(), "p").error(), kPoisoned);
  EXPECT_EQ(list_crawl_views(db(), "p").error(), kPoisoned);
}

}  // namespace
}  // namespace quillon::store
