// The searched and sorted pages come from an index kept in memory: these cases change the tables
// under it in every way the application does (a rewrite on the same connection, a commit of
// another connection, another crawl, rows the index cannot hold) and check that no page is
// answered from stale data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/store/crawl_page.h"
#include "core/store/crawl_storage.h"
#include "core/store/database.h"
#include "tests/store/storage_fixture.h"

namespace quillon::store {
namespace {

using testing::Generated;
using testing::StorageTest;

constexpr std::size_t kRows = 300;

class CrawlPageIndex : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    crawl_ = save(Generated::rows(kRows));
  }
  std::int64_t save(const std::vector<records::CrawlRow>& rows) {
    Result<std::int64_t> id = save_crawl(db(), "p", "https://example.com/", rows);
    EXPECT_TRUE(id.ok()) << id.error();
    return id.ok() ? id.value() : 0;
  }
  CrawlPage page(std::int64_t crawl, const std::string& query, const std::string& sort,
                 std::uint64_t limit = 3) {
    Result<CrawlPage> got =
        load_crawl_page(db(), crawl, "Internal", "all", query, sort, "desc", "", 0, limit);
    EXPECT_TRUE(got.ok()) << got.error();
    return got.ok() ? got.value() : CrawlPage{};
  }
  std::string first_by_words(std::int64_t crawl) {
    CrawlPage got = page(crawl, "", "words");
    return got.rows.empty() ? "" : got.rows[0].url;
  }

  std::int64_t crawl_ = 0;
};

// Row i has (i*37)%1000 words: the most is 999, at row 27.
TEST_F(CrawlPageIndex, ARewriteOnTheSameConnectionIsSeen) {
  ASSERT_EQ(first_by_words(crawl_), Generated::url(27));
  std::vector<records::CrawlRow> rows = Generated::rows(kRows);
  rows[5].word_count = 5000;
  with_db([&](Connection& c) { ASSERT_TRUE(store_crawl_row_index(c, crawl_, rows).ok()); });
  EXPECT_EQ(first_by_words(crawl_), Generated::url(5));
}

TEST_F(CrawlPageIndex, ACommitOfAnotherConnectionIsSeen) {
  ASSERT_EQ(first_by_words(crawl_), Generated::url(27));
  const std::string path = with_db([](Connection& c) { return c.path(); });
  Result<Connection> other = Connection::open(path);
  ASSERT_TRUE(other.ok()) << other.error();
  ASSERT_TRUE(other->exec("UPDATE crawl_row_index SET words=9999 WHERE position=7").ok());
  EXPECT_EQ(first_by_words(crawl_), Generated::url(7));
}

TEST_F(CrawlPageIndex, CrawlsTakingTurnsAnswerForThemselves) {
  std::vector<records::CrawlRow> small = Generated::rows(12);
  const std::int64_t other = save(small);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(page(crawl_, "page-02", "address").total, 100u);  // page-0200 … page-0299
    EXPECT_EQ(page(other, "page-000", "address").total, 10u);   // page-0000 … page-0009
    EXPECT_EQ(page(other, "page-02", "address").total, 0u);
  }
}

TEST_F(CrawlPageIndex, RowsMissingFromTheIndexAreLeftOutAsBefore) {
  // Without row 3's index row the positions have a hole: the page is answered by SQL, which
  // joins the two tables and so leaves row 3 out.
  exec("DELETE FROM crawl_row_index WHERE crawl_id=" + std::to_string(crawl_) + " AND position=3");
  CrawlPage got = page(crawl_, "page-000", "address", 20);
  EXPECT_EQ(got.total, 9u);
  std::vector<std::string> urls;
  for (const records::CrawlRow& row : got.rows) urls.push_back(row.url);
  EXPECT_EQ(urls,
            (std::vector<std::string>{Generated::url(9), Generated::url(8), Generated::url(7),
                                      Generated::url(6), Generated::url(5), Generated::url(4),
                                      Generated::url(2), Generated::url(1), Generated::url(0)}));
}

TEST_F(CrawlPageIndex, SortsBreakTiesByPositionInBothDirections) {
  // depth is i%6: the deepest rows (5) in crawl order, whichever way the column is sorted.
  CrawlPage deep = page(crawl_, "", "depth", 3);
  ASSERT_EQ(deep.rows.size(), 3u);
  EXPECT_EQ(deep.rows[0].url, Generated::url(5));
  EXPECT_EQ(deep.rows[1].url, Generated::url(11));
  EXPECT_EQ(deep.rows[2].url, Generated::url(17));
  Result<CrawlPage> shallow =
      load_crawl_page(db(), crawl_, "Internal", "all", "", "depth", "asc", "", 1, 2);
  ASSERT_TRUE(shallow.ok());
  EXPECT_EQ(shallow->rows[0].url, Generated::url(6));
  EXPECT_EQ(shallow->rows[1].url, Generated::url(12));
}

}  // namespace
}  // namespace quillon::store
