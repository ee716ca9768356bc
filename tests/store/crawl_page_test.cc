/*
 * Checks how load_crawl_page filters, counts, windows and sorts a stored crawl, and how it fails.
 * Each case computes its expected rows from the Generated helpers alone, using matching() for the
 * crawl-order indices and urls_of() for the expected window, then compares them with the URLs and
 * total the store returns. The fixture stores one crawl of kRows generated rows before every test.
 * Request holds the values each case leaves at their defaults, and page() passes its fields to
 * load_crawl_page in argument order.
 */
#include "core/store/crawl_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/store/crawl_storage.h"
#include "tests/store/storage_fixture.h"

namespace quillon::store {
namespace {

using testing::Generated;
using testing::StorageTest;

// Large enough that a default window of 100 and the 500-row cap both cut the result short.
constexpr std::size_t kRows = 1200;

// One stored crawl of the generated rows, shared by the cases of a test.
class CrawlPageTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    // The returned id is kept in crawl_ so that every page() call in the test reads this same
    // crawl.
    Result<std::int64_t> id = save_crawl(db(), "p", "https://example.com/", Generated::rows(kRows));
    ASSERT_TRUE(id.ok()) << id.error();
    crawl_ = id.value();
  }

  // Defaults describe the unfiltered first page of the Internal tab in crawl order. Each with_
  // setter returns *this so that a case can chain several of them in one expression.
  struct Request {
    std::string tab = "Internal";
    std::string issue = "all";
    std::string query;
    std::string sort = "position";
    std::string direction = "asc";
    std::string segment = "all";
    std::uint64_t offset = 0;
    std::uint64_t limit = 100;

    Request& with_tab(std::string v) {
      tab = std::move(v);
      return *this;
    }
    Request& with_issue(std::string v) {
      issue = std::move(v);
      return *this;
    }
    Request& with_query(std::string v) {
      query = std::move(v);
      return *this;
    }
    Request& with_sort(std::string v, std::string d) {
      sort = std::move(v);
      direction = std::move(d);
      return *this;
    }
    Request& with_segment(std::string v) {
      segment = std::move(v);
      return *this;
    }
    Request& with_window(std::uint64_t o, std::uint64_t l) {
      offset = o;
      limit = l;
      return *this;
    }
  };
  // Forwards every Request field in the order load_crawl_page takes them, always against the crawl
  // stored in SetUp.
  Result<CrawlPage> page(const Request& r) {
    return load_crawl_page(db(), crawl_, r.tab, r.issue, r.query, r.sort, r.direction, r.segment,
                           r.offset, r.limit);
  }

  std::int64_t crawl_ = 0;
};

// The rows a request should match, from the generator alone, in crawl order.
std::vector<std::size_t> matching(const std::function<bool(std::size_t)>& keep) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < kRows; ++i) {
    if (keep(i)) out.push_back(i);
  }
  return out;
}

// Skips offset entries, then takes at most limit of them. An offset at or past rows.size() gives
// an empty list, which is what the "offset beyond the total" case expects from the store.
std::vector<std::string> urls_of(const std::vector<std::size_t>& rows, std::size_t offset,
                                 std::size_t limit) {
  std::vector<std::string> out;
  for (std::size_t i = offset; i < rows.size() && out.size() < limit; ++i) {
    out.push_back(Generated::url(rows[i]));
  }
  return out;
}

// Keeps the order the store returned, so an EXPECT_EQ against the expected list checks the sort as
// well as membership.
std::vector<std::string> urls_of(const CrawlPage& page) {
  std::vector<std::string> out;
  for (const records::CrawlRow& row : page.rows) out.push_back(row.url);
  return out;
}

TEST_F(CrawlPageTest, FiltersCountAndPageTheMatchingRows) {
  using G = Generated;
  // Plain substring test on the generated URL, so it is case-sensitive. The search cases below
  // therefore pass lower-case text to it.
  auto contains = [](std::size_t i, const std::string& text) {
    return G::url(i).find(text) != std::string::npos;
  };
  struct Case {
    const char* name;
    Request request;
    std::function<bool(std::size_t)> keep;
  };
  // "All" matches nothing while the default "all" applies no filter, so the issue filter compares
  // labels exactly. An unknown tab empties the page, but the unknown segment "HTML" is ignored.
  // The query cases show that search trims the text, ignores case, treats blank text as no filter
  // and also matches issue labels, since "4XX CLIENT" selects the 404 rows.
  const Case kCases[] = {
      {"whole tab", Request(), [](std::size_t) { return true; }},
      {"tab only", Request().with_tab("Page Titles"), G::no_title},
      {"issue of a tab", Request().with_tab("Response Codes").with_issue("4xx client error"),
       [](std::size_t i) { return G::status(i) == 404; }},
      {"All is a label", Request().with_issue("All"), [](std::size_t) { return false; }},
      {"unknown tab", Request().with_tab("AMP"), [](std::size_t) { return false; }},
      {"search any case, trimmed", Request().with_query("  PAGE-00 "),
       [&](std::size_t i) { return contains(i, "page-00"); }},
      {"blank search", Request().with_query(" \t "), [](std::size_t) { return true; }},
      {"search in issue labels", Request().with_query("4XX CLIENT"),
       [](std::size_t i) { return G::status(i) == 404; }},
      {"segment html", Request().with_segment("html"), G::html},
      {"segment nonindexable", Request().with_segment("nonindexable"),
       [](std::size_t i) { return !G::indexable(i); }},
      {"segment issues", Request().with_segment("issues"), G::has_issue},
      {"segment HTML is no filter", Request().with_segment("HTML"),
       [](std::size_t) { return true; }},
      {"everything at once",
       Request()
           .with_tab("Page Titles")
           .with_issue("Missing")
           .with_query("page-1")
           .with_segment("indexable")
           .with_window(3, 10),
       [&](std::size_t i) { return G::no_title(i) && G::indexable(i) && contains(i, "page-1"); }},
      {"limit above the cap", Request().with_window(0, 1000), [](std::size_t) { return true; }},
      {"limit 0 gives one row", Request().with_window(0, 0), [](std::size_t) { return true; }},
      {"offset beyond the total", Request().with_tab("Duplicates").with_window(30, 100),
       [](std::size_t i) { return G::duplicate(i); }},
  };
  // The total must count every match, while the rows must be the window. For example, limit 1000
  // gives total kRows but only 500 URLs, because the expectation passes the limit through
  // crawl_page_size as well.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Result<CrawlPage> got = page(c.request);
    ASSERT_TRUE(got.ok()) << got.error();
    const std::vector<std::size_t> rows = matching(c.keep);
    EXPECT_EQ(got->total, rows.size());
    EXPECT_EQ(urls_of(got.value()),
              urls_of(rows, c.request.offset, crawl_page_size(c.request.limit)));
  }
}

TEST_F(CrawlPageTest, LimitsAreCappedAtFiveHundredRows) {
  // The first 500 rows come back, yet the total still reports all 1200 matches.
  Result<CrawlPage> got = page(Request().with_window(0, 1000));
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->rows.size(), 500u);
  EXPECT_EQ(got->total, kRows);
  struct Case {
    std::uint64_t limit;
    std::uint64_t size;
  };
  // Limit 0 is raised to 1 and anything above 500 is lowered to 500. UINT64_MAX shows the cap
  // holds at the top of the range.
  for (const Case& c :
       {Case{0, 1}, Case{1, 1}, Case{500, 500}, Case{501, 500}, Case{UINT64_MAX, 500}}) {
    SCOPED_TRACE(c.limit);
    EXPECT_EQ(crawl_page_size(c.limit), c.size);
  }
}

TEST_F(CrawlPageTest, SortsByWhitelistedColumnsWithPositionAsTieBreak) {
  using G = Generated;
  struct Case {
    const char* sort;
    const char* direction;
    // Each row's value in the sorted column, restated from the generator. The int and string
    // halves let one pair type order both numeric and text columns.
    std::function<std::pair<std::int64_t, std::string>(std::size_t)> key;  // ascending key
    bool descending;
  };
  // "DESC" in capitals sorts ascending, so the direction must match "desc" exactly. The last two
  // cases pass unknown column and direction text: the sort falls back to position, while a valid
  // "desc" with an unknown column still reverses the order.
  const Case kCases[] = {
      {"status", "desc",
       [](std::size_t i) {
         return std::pair<std::int64_t, std::string>{G::status(i), ""};
       },
       true},
      {"status", "DESC",
       [](std::size_t i) {
         return std::pair<std::int64_t, std::string>{G::status(i), ""};
       },
       false},
      {"words", "asc",
       [](std::size_t i) {
         return std::pair<std::int64_t, std::string>{(i * 37) % 1000, ""};
       },
       false},
      {"depth", "desc",
       [](std::size_t i) {
         return std::pair<std::int64_t, std::string>{i % 6, ""};
       },
       true},
      {"inlinks", "asc",
       [](std::size_t i) {
         return std::pair<std::int64_t, std::string>{i % 11, ""};
       },
       false},
      {"address", "desc",
       [](std::size_t i) {
         return std::pair<std::int64_t, std::string>{0, G::url(i)};
       },
       true},
      {"indexability", "asc",
       [](std::size_t i) {
         return std::pair<std::int64_t, std::string>{
             0, G::indexable(i) ? "Indexable" : "Non-indexable: noindex"};
       },
       false},
      {"url; DROP TABLE crawls --", "desc",
       [](std::size_t i) {
         return std::pair<std::int64_t, std::string>{static_cast<std::int64_t>(i), ""};
       },
       true},
      {"(SELECT 1)", "asc; DELETE FROM crawl_rows",
       [](std::size_t i) {
         return std::pair<std::int64_t, std::string>{static_cast<std::int64_t>(i), ""};
       },
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.sort) + " " + c.direction);
    std::vector<std::size_t> rows = matching([](std::size_t) { return true; });
    // stable_sort keeps crawl order among equal keys, which is the position tie-break the store
    // has to apply. This makes the window at offset 200 deterministic even for columns with many
    // equal values.
    std::stable_sort(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) {
      return c.descending ? c.key(b) < c.key(a) : c.key(a) < c.key(b);
    });
    // Compares rows 200 to 239 of the expected order. A window in the middle catches both a wrong
    // order and a wrong offset.
    Result<CrawlPage> got = page(Request().with_sort(c.sort, c.direction).with_window(200, 40));
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(urls_of(got.value()), urls_of(rows, 200, 40));
  }
  // The row count is unchanged after the injection-shaped sort and direction text, so none of that
  // text reached the database as a statement.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM crawl_rows"), static_cast<std::int64_t>(kRows));
}

TEST_F(CrawlPageTest, SearchTextMatchesLiterallyWithoutWildcards) {
  // Two rows that LIKE wildcards would confuse. "%" and "_" would also match "0" and "X" in the
  // plain row if the search treated them as patterns.
  records::CrawlRow percent = testing::make_row("https://example.com/sale-100%", 200, {"Internal"});
  percent.title = "Save 100% now_today";
  records::CrawlRow plain = testing::make_row("https://example.com/sale-1000", 200, {"Internal"});
  plain.title = "Save 1000 nowXtoday";
  Result<std::int64_t> id = save_crawl(db(), "p", "https://example.com/", {percent, plain});
  ASSERT_TRUE(id.ok());
  struct Case {
    const char* query;
    std::vector<std::string> urls;
  };
  // "100%" finds only the row that contains a literal percent sign. "sale-100" finds both rows, in
  // crawl order. A backslash finds nothing because neither row contains one.
  const Case kCases[] = {
      {"100%", {percent.url}}, {"now_today", {percent.url}}, {"sale-100", {percent.url, plain.url}},
      {"%", {percent.url}},    {"_", {percent.url}},         {"\\", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.query);
    // Empty sort, direction and segment still load the page, and the "sale-100" case shows that
    // they filter nothing.
    Result<CrawlPage> got =
        load_crawl_page(db(), id.value(), "Internal", "all", c.query, "", "", "", 0, 10);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(urls_of(got.value()), c.urls);
    EXPECT_EQ(got->total, c.urls.size());
  }
}

TEST_F(CrawlPageTest, RowsComeFromTheStoreOnlyForThePage) {
  // Corrupts the JSON of the second row only, while its index row stays in place.
  exec("UPDATE crawl_rows SET row_json='{' WHERE position=1 AND crawl_id=" +
       std::to_string(crawl_));
  Result<CrawlPage> got = page(Request().with_window(0, 3));
  ASSERT_TRUE(got.ok()) << got.error();
  // The unreadable row at position 1 is dropped from the page and the rest of the window is kept.
  // The total stays kRows, so the count comes from the index, not from the stored JSON.
  EXPECT_EQ(urls_of(got.value()), (std::vector<std::string>{Generated::url(0), Generated::url(2)}));
  EXPECT_EQ(got->total, kRows);

  // Removes position 2 from crawl_rows only, so the index still lists a row that has no stored
  // JSON.
  exec("DELETE FROM crawl_rows WHERE position=2 AND crawl_id=" + std::to_string(crawl_));
  Result<CrawlPage> missing = page(Request().with_window(0, 3));
  // A listed row with no stored JSON fails the whole page with the database's "no rows" text,
  // rather than being skipped like the corrupt row.
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Query returned no rows");
}

TEST_F(CrawlPageTest, APoisonedLockFailsThePage) {
  // Every store call reports a poisoned lock as an error instead of running its query.
  db().poison_for_test();
  Result<CrawlPage> got = page(Request());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace quillon::store
