#include "core/crawl/shared_row.h"

#include <utility>

namespace quillon::crawl {

SharedRows share_rows(std::vector<records::CrawlRow> rows) {
  SharedRows shared;
  shared.reserve(rows.size());
  for (records::CrawlRow& row : rows) {
    shared.push_back(std::make_shared<const records::CrawlRow>(std::move(row)));
  }
  return shared;
}

std::vector<records::CrawlRow> copy_rows(const SharedRows& rows, std::size_t from) {
  std::vector<records::CrawlRow> copies;
  if (from >= rows.size()) return copies;
  copies.reserve(rows.size() - from);
  for (std::size_t i = from; i < rows.size(); ++i) copies.push_back(*rows[i]);
  return copies;
}

}  // namespace quillon::crawl
