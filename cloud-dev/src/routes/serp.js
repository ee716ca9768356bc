// The stand-in's search-result lookup: a deterministic result page of 100 organic entries per
// query, with the demo shop at known places for a few phrases so that rank measurements have
// something to find, and a log of every query it answered for the tests.

import { sampleResults } from "../demo/sampleWeb.js";

const kDefaultCount = 100;
const kMaxCount = 100;

// Where the demo shop ranks, by the trimmed, lower-cased phrase: its 1-based place in the list,
// the link it ranks with, and whether the entry carries its `position` (one does not).
export const DEMO_RANKINGS = new Map([
  ["seo audit", { index: 3, link: "https://demo-shop.example/services/seo-audit" }],
  ["crawl budget", { index: 38, link: "https://www.demo-shop.example/guides/crawl-budget", withoutPosition: true }],
  ["technical seo", { index: 12, link: "HTTPS://DEMO-SHOP.EXAMPLE/guides/technical-seo" }],
  // Only a subdomain of the shop ranks: the shop itself is not found.
  ["site map", { index: 5, link: "https://blog.demo-shop.example/site-map-guide" }],
]);

function slugOf(query) {
  return query.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-|-$/g, "") || "result";
}

// The reply for one query: `organic` entries with `position`, `link`, `title` and `snippet`,
// the provider's count, one provider request and two "people also ask" questions.
export function serpReply(query, { country = "us", language = "en", device = "desktop", count = kDefaultCount } = {}) {
  const slug = slugOf(query);
  const ranking = DEMO_RANKINGS.get(query.toLowerCase());
  const organic = [];
  for (let index = 1; index <= count; index += 1) {
    const demo = ranking && ranking.index === index;
    const entry = {
      position: index,
      link: demo ? ranking.link : `https://serp-${index}.example/${slug}`,
      title: demo ? `${query} | Demo Shop` : `${query} — result ${index}`,
      snippet: demo ? `Demo Shop on ${query}.` : `Canned result ${index} for ${query}.`,
    };
    if (demo && ranking.withoutPosition) delete entry.position;
    organic.push(entry);
  }
  return {
    query,
    country,
    language,
    device,
    organic,
    organicCount: organic.length,
    providerRequests: 1,
    peopleAlsoAsk: [
      { question: `What is the best ${query}?`, snippet: `A short answer about ${query}.` },
      { question: `How to choose ${query}?`, snippet: `Compare a few options for ${query}.` },
    ],
  };
}

// The reply while the sample web runs: the results come from the pool of the query's topic on the
// sample web (the demo shop's placements above stay where they are), one provider request per 10
// results, and four questions for a query of two or more words.
export function sampleWebReply(query, params, count, web) {
  const reply = serpReply(query, { ...params, count });
  const placed = DEMO_RANKINGS.get(query.toLowerCase())?.index;
  const pool = sampleResults(query, params, web);
  let next = 0;
  reply.organic.forEach((entry, index) => {
    if (index + 1 === placed || next >= pool.length) return;
    const { link, title, snippet } = pool[next++];
    Object.assign(entry, { link, title, snippet });
  });
  reply.providerRequests = Math.max(1, Math.ceil(reply.organic.length / 10));
  if (query.trim().split(/\s+/).length >= 2) {
    reply.peopleAlsoAsk = [
      { question: `What is ${query}?`, snippet: `${query} in plain words, and what it means for a home network.` },
      { question: `How much does ${query} cost?`, snippet: `Typical prices for ${query} and what drives them.` },
      { question: `Is ${query} worth it?`, snippet: `When ${query} pays off and when it does not.` },
      { question: `How do I improve ${query}?`, snippet: `Practical steps that make ${query} better at home.` },
    ];
  }
  return reply;
}

// `store.serpLog` lists every query answered, in order, as { q, country, language, device }
// exactly as the request carried them (decoded once).
export function serpRoutes({ authed, HttpFailure, store }) {
  store.serpLog ??= [];
  return [
    [
      "GET",
      /^\/serp\/search$/,
      authed(({ query }) => {
        const q = (query.get("q") ?? "").trim();
        if (q === "") throw new HttpFailure(400, "Query is required");
        const asked = Number(query.get("limit") ?? kDefaultCount);
        const count = Number.isInteger(asked) && asked > 0 ? Math.min(asked, kMaxCount) : kDefaultCount;
        const params = {
          country: query.get("country") ?? "us",
          language: query.get("language") ?? "en",
          device: query.get("device") ?? "desktop",
        };
        store.serpLog.push({ q, ...params });
        return store.sampleWeb ? sampleWebReply(q, params, count, store.sampleWeb) : serpReply(q, { ...params, count });
      }),
    ],
  ];
}
