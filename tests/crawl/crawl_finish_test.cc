// The finish of a job's crawl: the rows it stores are the ones the decoded road gives (inlinks,
// the second classification, the duplicate-content marks), made from the compact rows one at a
// time, while the rows someone else holds (the live store) stay exactly as they were published.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/analysis/crawl_row_classification.h"
#include "core/analysis/cross_row.h"
#include "core/crawl/crawl_loop.h"
#include "core/crawl/shared_row.h"

namespace quillon::crawl {
namespace {

using records::CrawlRow;

CrawlRow page(std::string url, std::vector<std::string> links, std::string hash) {
  CrawlRow row;
  row.url = std::move(url);
  row.status = 200;
  row.content_type = "text/html";
  row.title = "Title of " + row.url;
  row.indexability = "Indexable";
  row.outgoing_urls = std::move(links);
  row.content_hash = std::move(hash);
  return analysis::classify_crawl_row(std::move(row));
}

// What the decoded road makes of the rows: crawl_site's finish, then the cross-row marks.
std::vector<CrawlRow> decoded_finish(std::vector<CrawlRow> rows) {
  records::assign_inlinks(rows);
  for (CrawlRow& row : rows) row = analysis::classify_crawl_row(std::move(row));
  analysis::materialize_cross_row_issues(rows);
  return rows;
}

TEST(CrawlFinish, CompactRowsFinishAsTheDecodedRoadAndTheLiveRowsStayAsPublished) {
  struct Case {
    const char* name;
    std::vector<CrawlRow> rows;
  };
  const std::string a = "https://s.test/a";
  const std::string b = "https://s.test/b/";
  const Case kCases[] = {
      {"none", {}},
      {"one page linking to itself", {page(a, {a, a}, "h1")}},
      {"links with and without trailing slashes",
       {page(a, {"https://s.test/b", "https://s.test/b//"}, "h1"), page(b, {a}, "h2")}},
      {"duplicate content, an empty hash never counts",
       {page(a, {}, "same"), page(b, {}, "same"), page("https://s.test/c", {}, ""),
        page("https://s.test/d", {}, "")}},
      {"a redirect and a failure among pages",
       [&] {
         CrawlRow moved;
         moved.url = "https://s.test/r";
         moved.status = 301;
         moved.final_url = a;
         CrawlRow failed;
         failed.url = "https://s.test/x";
         return std::vector<CrawlRow>{page(a, {"https://s.test/r"}, "h"), moved, failed};
       }()},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const SharedRows published = share_rows(c.rows);
    const SharedRows finished = finish_crawl_rows(published);
    ASSERT_EQ(finished.size(), c.rows.size());
    EXPECT_EQ(copy_rows(finished), decoded_finish(c.rows));
    EXPECT_EQ(copy_rows(published), c.rows) << "a published row was changed";
  }
}

}  // namespace
}  // namespace quillon::crawl
