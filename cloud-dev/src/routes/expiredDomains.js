// The public list of expired domains, as the service pages through it for the Expired Domains
// view: about 400 generated candidates over six topics and ten extensions, listed by DP from the
// highest, 25 to a page. A sync reads page after page until the listed domains fall below the
// stop DP, the page limit is reached or the list ends, and says which in `stopReason`.

const kPageSize = 25;
const kCandidateCount = 400;
const kExtensions = ["com", "net", "org", "io", "ai", "co", "co.uk", "de", "pl", "eu"];
const kTopicWords = [
  ["broadband", "fiber", "wireless", "network", "telecom"],
  ["hosting", "cloud", "server", "dns", "datacenter"],
  ["software", "code", "digital", "developer", "platform"],
  ["secure", "cyber", "privacy", "firewall", "identity"],
  ["academy", "science", "research", "institute", "student"],
  ["analytics", "metrics", "insight", "statistics", "benchmark"],
];
const kSuffixes = ["hub", "lab", "works", "point", "base", "zone", "guide", "world", "central", "daily", "pros", "source", "deck", "nest"];
const kStatuses = ["available", "available", "pending delete", "auction"];
const kAuthorityLinks = ["cs.stateuniversity.edu", "fcc.gov", "arxiv.org", "eng.ox.ac.uk", "www.ietf.org"];

function domainOf(i) {
  const q = Math.floor(i / 6);
  const word = kTopicWords[i % 6][q % 5];
  const suffix = kSuffixes[Math.floor(q / 5) % kSuffixes.length];
  let name = i % 23 === 9 ? `${word}-${suffix}` : `${word}${suffix}`;
  if (i % 27 === 20) name += "24";
  if (i % 29 === 7) name = `crypto${name}`;
  else if (i % 31 === 11) name = `casino${name}`;
  else if (i % 37 === 13) name = `google${name}`;
  return `${name}.${kExtensions[(i + q) % kExtensions.length]}`;
}

function referringDomainsOf(i) {
  if (i % 6 === 2) return [kAuthorityLinks[i % 5], kAuthorityLinks[(i + 1) % 5], "blog.example.com"];
  if (i % 11 === 4) return [kAuthorityLinks[i % 5], "news.example.org"];
  return ["directory.example.net"];
}

function candidateOf(i) {
  const dp = Math.round(640 * (1 - i / kCandidateCount) ** 2);
  return {
    domain: domainOf(i),
    dp,
    bl: i % 47 === 5 ? Math.floor(dp / 4) : dp * (3 + (i % 7)),
    aby: i % 19 === 0 ? 0 : 1998 + ((i * 7) % 26),
    acr: (i * 13) % 140,
    dropped: i % 13 === 4 ? 5 : i % 4 === 0 ? 0 : 1,
    status: kStatuses[i % kStatuses.length],
    qualityLinks: i % 8 === 0 ? 1 + (i % 3) : 0,
    topicChanges: i % 17 === 3 ? 2 : i % 5 === 1 ? 1 : 0,
    referringDomains: referringDomainsOf(i),
    topic: ["internet", "hosting", "technology", "security", "research", "analytics"][i % 6],
  };
}

export const PUBLIC_EXPIRED_DOMAINS = Array.from({ length: kCandidateCount }, (_, i) => candidateOf(i));

// A number parameter: missing or empty takes the default; anything else must be a number, kept
// within [min, max].
function numberParam(query, name, fallback, min, max, HttpFailure) {
  const raw = query.get(name);
  if (raw === null || raw.trim() === "") return fallback;
  const value = Number(raw);
  if (!Number.isFinite(value)) throw new HttpFailure(400, `${name} must be a number`);
  return Math.min(max, Math.max(min, value));
}

// Pages through the list of one extension ("all": every one).
export function pageExpiredDomains({ minDp, maxPages, tld }) {
  const listed = PUBLIC_EXPIRED_DOMAINS.filter((c) => tld === "all" || c.domain.endsWith(`.${tld}`));
  const candidates = [];
  let pagesScanned = 0;
  for (;;) {
    const page = listed.slice(pagesScanned * kPageSize, (pagesScanned + 1) * kPageSize);
    if (page.length === 0) return { candidates, pagesScanned, stopReason: "end of the list" };
    if (pagesScanned >= maxPages) return { candidates, pagesScanned, stopReason: `page limit of ${maxPages} reached` };
    pagesScanned += 1;
    candidates.push(...page.filter((c) => c.dp >= minDp));
    if (page.some((c) => c.dp < minDp)) return { candidates, pagesScanned, stopReason: `DP fell below ${minDp}` };
  }
}

export function expiredDomainsRoutes({ authed, HttpFailure }) {
  return [
    [
      "GET",
      /^\/integrations\/expired-domains$/,
      authed(({ query }) => {
        const minDp = numberParam(query, "minDp", 15, 0, 10_000, HttpFailure);
        const maxPages = Math.floor(numberParam(query, "maxPages", 100, 1, 200, HttpFailure));
        const tld = (query.get("tld") ?? "").trim().toLowerCase().replace(/^\./, "") || "all";
        return { ...pageExpiredDomains({ minDp, maxPages, tld }), fetchedAt: new Date().toISOString() };
      }),
    ],
  ];
}
