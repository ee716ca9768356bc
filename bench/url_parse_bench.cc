// How fast the crawler can turn the links of a page into URLs: the hrefs
// below are the mix found on a typical shop or news page (relative paths,
// root-relative paths, tracking queries, fragments, other hosts, mailto and
// javascript links, a few non-ASCII paths and hosts).
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/url/url.h"

namespace {

using quillon::url::Url;

// Base for every relative href below; its path ends in a file name and carries a query, so
// path-relative and query-only hrefs both depend on it.
constexpr std::string_view kPage =
    "https://www.example-shop.com/en/catalog/shoes/index.html?sort=price";

// clang-format off
const std::vector<std::string_view> kHrefs = {
    "/",
    "/en/",
    "/en/catalog/",
    "/en/catalog/shoes/",
    "boots.html",
    "sneakers.html?color=white&size=42",
    "./sandals.html",
    "../bags/",
    "../../about-us.html",
    "/en/customer-service/returns",
    "/en/customer-service/shipping#international",
    "#main-content",
    "#",
    "?page=2",
    "?page=3&sort=price",
    "/en/catalog/shoes/running/?utm_source=newsletter&utm_medium=email&utm_campaign=spring_sale",
    "/en/product/trail-runner-gtx-1234567.html",
    "/en/product/trail-runner-gtx-1234567.html#reviews",
    "/en/product/city-walker-7654321.html?variant=38",
    "/en/search?q=waterproof+boots",
    "/en/search?q=caf%C3%A9+shoes&lang=fr",
    "/en/stores/m\xC3\xBCnchen",
    "/de/schuhe/gr\xC3\xB6\xC3\x9F" "e-42/",
    "https://www.example-shop.com/en/account/login?return=%2Fen%2Fcart",
    "https://www.example-shop.com:443/en/cart",
    "http://www.example-shop.com/en/legacy-page",
    "https://cdn.example-static.net/img/products/1234567/main_800x800.jpg",
    "https://cdn.example-static.net/css/site.min.css?v=20240115",
    "//cdn.example-static.net/js/app.bundle.js",
    "https://www.facebook.com/exampleshop",
    "https://twitter.com/exampleshop",
    "https://www.instagram.com/exampleshop/",
    "https://www.youtube.com/channel/UCabcdefghijklmnop",
    "https://www.linkedin.com/company/example-shop/",
    "https://maps.google.com/?q=Example+Shop+Berlin",
    "https://blog.example-shop.com/2024/03/how-to-choose-running-shoes/",
    "https://blog.example-shop.com/2024/03/how-to-choose-running-shoes/#comments",
    "https://help.example-shop.com/hc/en-us/articles/360001234567-Returns",
    "https://m\xC3\xBCller-schuhe.example/",
    "https://partner.example.org/track?id=abc123&ref=https%3A%2F%2Fwww.example-shop.com%2F",
    "mailto:support@example-shop.com",
    "mailto:support@example-shop.com?subject=Order%20question",
    "tel:+49-30-1234567",
    "javascript:void(0)",
    "javascript:window.print()",
    "/en/catalog/shoes/index.html",
    "index.html",
    "/en/catalog/shoes/women/heels/",
    "/en/catalog/shoes/men/loafers/",
    "/en/catalog/shoes/kids/",
    "/en/gift-cards",
    "/en/sale/?discount=30",
    "/en/new-arrivals?sort=newest&per_page=48",
    "/en/brand/north-trail",
    "/en/brand/urban-step",
    "/en/terms-and-conditions",
    "/en/privacy-policy#cookies",
    "/en/imprint",
    "/sitemap.xml",
    "/robots.txt",
    "/en/catalog/shoes/../bags/backpacks/",
    "/en/./catalog/./accessories/",
    "  /en/whitespace-around  ",
    "/en/Path/With/Capitals/",
    "/en/path%20with%20encoded%20spaces/",
    "/en/path with raw spaces/",
    "http://192.168.1.10/admin",
    "http://[2001:db8::1]/status",
    "https://www.example-shop.com/en/catalog/shoes/index.html?sort=price#filters",
    "/en/catalog/shoes/index.html?sort=price&filter[color]=red&filter[size]=40",
};
// clang-format on

std::vector<std::string> absolute_hrefs() {
  // Parsed with no base; the value() calls below expect this parse to have succeeded.
  auto base = Url::parse(kPage);
  std::vector<std::string> out;
  for (auto href : kHrefs) {
    // Resolves each href against the page; hrefs that fail to parse are left out, so the result
    // can be shorter than kHrefs.
    auto url = Url::parse(href, &base.value());
    if (url.ok()) out.push_back(url->href());
  }
  return out;
}

// Times parsing URLs that are already absolute, using the serialised results of resolving kHrefs,
// so no base is involved.
void BM_ParseAbsolute(benchmark::State& state) {
  const std::vector<std::string> hrefs = absolute_hrefs();
  // Total length of the inputs, reported below as the bytes processed per pass.
  std::size_t bytes = 0;
  for (const auto& h : hrefs) bytes += h.size();
  for (auto _ : state) {
    for (const auto& h : hrefs) {
      // Parsed with no base, since each text already holds a scheme and host.
      auto url = Url::parse(h);
      benchmark::DoNotOptimize(url);
    }
  }
  // Items are URLs parsed: passes times the number of absolute hrefs, not the size of kHrefs.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * hrefs.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ParseAbsolute);

// Times resolution alone for every href, including those that fail to parse, with no
// serialisation.
void BM_ResolveRelative(benchmark::State& state) {
  auto base = Url::parse(kPage);
  for (auto _ : state) {
    for (auto href : kHrefs) {
      auto url = Url::parse(href, &base.value());
      benchmark::DoNotOptimize(url);
    }
  }
  // Failed hrefs count as items too, because each one is still attempted.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kHrefs.size()));
}
BENCHMARK(BM_ResolveRelative);

// Resolve, drop the fragment and serialise: the work done per link of a page.
void BM_ResolveAndSerialise(benchmark::State& state) {
  auto base = Url::parse(kPage);
  for (auto _ : state) {
    for (auto href : kHrefs) {
      auto url = Url::parse(href, &base.value());
      // A failed href still counts as an item at the end, but it costs only the attempt.
      if (!url.ok()) continue;
      url->clear_fragment();
      std::string text = url->href();
      // Keeps the serialised text live so the work of producing it is not dropped.
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kHrefs.size()));
}
BENCHMARK(BM_ResolveAndSerialise);

void BM_RebuildQuery(benchmark::State& state) {
  // Six pairs: two tracking ones, a q holding percent escapes and a plus, page, sort, and x with
  // an empty value.
  const std::string query =
      "utm_source=newsletter&utm_medium=email&q=caf%C3%A9+shoes&page=2&sort=price&x=";
  for (auto _ : state) {
    // One pass is a full split of the query into pairs and the join back into text.
    auto pairs = quillon::url::parse_form_urlencoded(query);
    std::string text = quillon::url::serialize_form_urlencoded(pairs);
    benchmark::DoNotOptimize(text);
  }
  // One item is one whole query, whatever its pair count.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RebuildQuery);

}  // namespace
