// Benchmark input: the crawl row of one page in a shop's catalogue, with the fields every page
// has filled as a crawl fills them. Each benchmark adds what its own hot path reads.
#pragma once

#include <string>

#include "core/records/crawl_row.h"

namespace quillon::bench {

inline records::CrawlRow shop_page_row(int n) {
  records::CrawlRow row;
  row.url = "https://www.example-shop.test/category/shoes/running/page-" + std::to_string(n);
  row.status = 200;
  row.content_type = "text/html; charset=utf-8";
  row.title = "Running Shoes for Men & Women \xE2\x80\x93 Free Delivery | Example Shop";
  row.description =
      "Discover our range of running shoes: cushioned, lightweight and race-ready models from "
      "the best brands. Free returns within 30 days.";
  row.h1 = "Running shoes";
  row.h2 = "Our best sellers";
  row.canonical = row.url;
  row.word_count = 812;
  row.depth = 3;
  row.internal_links = 64;
  row.inlinks = 12;
  row.indexability = "Indexable";
  row.robots = "index, follow";
  row.size_bytes = 148213;
  row.response_time_ms = 184;
  row.structured_data_count = 2;
  return row;
}

}  // namespace quillon::bench
