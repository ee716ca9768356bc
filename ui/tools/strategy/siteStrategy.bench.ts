// Times of buildSiteStrategy over a 5,000-row crawl of a synthetic shop: every title carries the
// site name (a common word), pages of one section share topic words, and each page links a few
// neighbours. Run with `npx vitest bench --run tools/strategy`; figures are printed, nothing gated.
import { bench, describe } from "vitest";
import type { CrawlRow } from "../../lib/crawlRow";
import { buildSiteStrategy, type GscRow } from "./siteStrategy";
import type { ClusterKeyword } from "./serpClusterList";

const kSections = ["guides", "blog", "products", "routers", "switches", "cables", "support", "deals", "reviews", "compare"];
const kTopics = ["mesh", "wifi", "fiber", "latency", "ping", "router", "switch", "cable", "modem", "range", "speed", "gaming", "office", "home", "outdoor"];

function rows(count: number): CrawlRow[] {
  let seed = 11;
  const next = (n: number) => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return seed % n;
  };
  return Array.from({ length: count }, (_, k) => {
    const section = kSections[k % kSections.length];
    const words = [kTopics[next(kTopics.length)], kTopics[next(kTopics.length)], `model${next(400)}`, `series${next(60)}`];
    return {
      url: `https://shop.test/${section}/${words.join("-")}-${k}`,
      status: 200,
      contentType: "text/html; charset=utf-8",
      title: `${words.join(" ")} | Netshop`,
      description: "",
      h1: `${words[0]} ${section} ${words[2]}`,
      canonical: "",
      wordCount: 600,
      depth: 2,
      internalLinks: 4,
      externalLinks: 0,
      indexability: k % 17 === 0 ? "Non-Indexable" : "Indexable",
      inlinks: next(6),
      outgoingUrls: Array.from({ length: 4 }, () => `https://shop.test/${kSections[next(10)]}/x-${next(count)}`),
    };
  });
}

const kRows = rows(5000);
const kGsc: GscRow[] = kRows.slice(0, 800).map((row, k) => ({ keys: [row.title.split(" | ")[0], row.url], impressions: 10 + k, position: 1 + (k % 40) }));
const kSerp: ClusterKeyword[] = Array.from({ length: 100 }, (_, k) => ({
  keyword: `keyword ${k}`,
  intent: "Informational",
  urls: Array.from({ length: 10 }, (_, r) => (r < 3 ? kRows[(k * 7 + r) % 5000].url : `https://rival${(k + r) % 30}.test/${r}`)),
}));

describe("buildSiteStrategy, 5,000 rows", () => {
  bench("crawl only", () => {
    buildSiteStrategy("bench", kRows, [], "", kSerp);
  });
  bench("with 800 Search Console rows", () => {
    buildSiteStrategy("bench", kRows, kGsc, "https://shop.test/", kSerp);
  });
});
