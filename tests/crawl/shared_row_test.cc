#include "core/crawl/shared_row.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace quillon::crawl {
namespace {

using records::CrawlRow;

// A row with every field set, the way a fetched page's row looks.
CrawlRow page_row() {
  CrawlRow row;
  row.url = "https://shop.test/p/7";
  row.status = 200;
  row.content_type = "text/html; charset=utf-8";
  row.title = "Item 7 \xE2\x80\x94 the shop";
  row.description = "A description";
  row.h1 = "Item 7";
  row.h2 = "Details";
  row.canonical = "https://shop.test/p/7";
  row.word_count = 794;
  row.depth = 3;
  row.internal_links = 3;
  row.external_links = 1;
  row.inlinks = 12;
  row.indexability = "Indexable";
  row.robots = "index, follow";
  row.x_robots_tag = "noarchive";
  row.size_bytes = 6017;
  row.response_time_ms = (static_cast<json::Uint128>(1) << 70) + 5;
  row.cdn_provider = "Cloudflare";
  row.carbon_estimate_grams = 0.00215420634;
  row.final_url = "https://shop.test/p/7?x=1";
  row.outgoing_urls = {"https://shop.test/p/70", "https://shop.test/p/71", "https://shop.test/",
                       "https://shop.test/p/70"};
  row.external_outgoing_urls = {"https://other.test/a", "http://other.test/b"};
  row.content_hash = "77b80b10bfb566c2";
  row.content_fingerprint = "e1af12653ce063b3";
  row.hreflang_count = 2;
  row.structured_data_count = 1;
  row.missing_alt_count = 4;
  row.language = "en";
  row.security_issues = {"Missing CSP"};
  row.javascript_errors = {"ReferenceError: x is not defined"};
  row.audit.hreflang_issues = {"Missing return link"};
  row.audit.structured_data_issues = {"Product requires offers"};
  row.audit.accessibility_issues = {"Image without alt"};
  row.audit.crawl_limit_issues = {"Download stopped at the page size limit of 10 bytes"};
  row.audit.html_issues = {"Duplicate id"};
  row.audit.amp_issues = {"Not AMP"};
  row.audit.grammar_issues = {"Possible typo"};
  row.audit.grammar_error = "timeout";
  row.custom_extractions = {{"price", "9.99"}, {"sku", ""}};
  row.tabs = {"Content", "Internal", "Security"};
  row.issues = {{"Security", {"Missing CSP"}}, {"Links", {}}};
  return row;
}

// The compact form gives back the very row it was made from, whatever its fields hold: bytes
// that are not UTF-8, texts longer than the shared vocabulary takes, URLs sharing no prefix, the
// extremes of every number.
TEST(SharedRow, GivesBackTheRowItWasMadeFrom) {
  std::vector<CrawlRow> cases;
  cases.push_back(CrawlRow{});  // a row with nothing set
  cases.push_back(page_row());
  CrawlRow odd = page_row();
  odd.title = std::string("bad \xFF\xFE bytes\0inside", 20);
  odd.tabs = {std::string(500, 't'), "", "\xC3"};
  odd.canonical = "";
  odd.final_url = "ftp://elsewhere/";
  odd.outgoing_urls = {"", "x", "https://shop.test/p/7/deeper"};
  odd.word_count = std::numeric_limits<std::uint64_t>::max();
  odd.status = std::numeric_limits<std::uint16_t>::max();
  odd.response_time_ms = ~json::Uint128{0};
  odd.carbon_estimate_grams = -0.0;
  cases.push_back(odd);
  CrawlRow connection_error;
  connection_error.url = "http://down.test/";
  connection_error.indexability = "Non-Indexable";
  connection_error.carbon_estimate_grams = std::numeric_limits<double>::infinity();
  cases.push_back(connection_error);

  for (const CrawlRow& row : cases) {
    SCOPED_TRACE(row.url);
    const SharedRow shared(row);
    EXPECT_EQ(*shared, row);
    EXPECT_EQ(shared->url, row.url);
    EXPECT_EQ(shared.url(), row.url);
    EXPECT_LT(shared.held_bytes(), records::write_crawl_row(row).size() + 64);
  }
  // The saved text reads back as the row (its maps' members may come in another order).
  Result<CrawlRow> saved = records::read_crawl_row(SharedRow(page_row()).text());
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved.value(), page_row());
  // Copies share the one compact row.
  const SharedRows rows = share_rows(cases);
  const SharedRows copy = rows;
  EXPECT_EQ(copy[1].get(), rows[1].get());
  EXPECT_EQ(copy_rows(rows, 1), std::vector<CrawlRow>(cases.begin() + 1, cases.end()));
  EXPECT_TRUE(copy_rows(rows, 9).empty());
}

}  // namespace
}  // namespace quillon::crawl
