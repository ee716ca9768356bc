import { describe, expect, test } from "vitest";
import type { ExpiredDomainCandidate, ScoredExpiredDomain } from "./expiredDomains";
import {
  evidenceText,
  extensionMatches,
  filterCandidates,
  filtersAreDefault,
  figureText,
  kDefaultFilters,
  keywordList,
  mergeCandidates,
  readStoredCandidates,
  scoreCandidates,
  storedCandidatesText,
  syncIsStale,
  verifyLink,
} from "./expiredDomainList";

const kHourMs = 3_600_000;

describe("merging candidates", () => {
  test("a domain seen again keeps its place and takes the newer record", () => {
    const merged = mergeCandidates(
      [{ domain: "a.com", dp: 1 }, { domain: "b.com", dp: 2 }, { domain: "c.com", dp: 3 }],
      [{ domain: "d.com", dp: 4 }, { domain: "b.com", dp: 20, source: "import" }],
    );
    expect(merged).toEqual([
      { domain: "a.com", dp: 1 },
      { domain: "b.com", dp: 20, source: "import" },
      { domain: "c.com", dp: 3 },
      { domain: "d.com", dp: 4 },
    ]);
  });

  test("of 6,000 merged candidates every one is kept and the first 5,000 are stored", () => {
    const many = Array.from({ length: 6000 }, (_, i) => ({ domain: `d${i}.net` }));
    const merged = mergeCandidates(many.slice(0, 3000), many.slice(3000));
    expect(merged).toHaveLength(6000);
    const stored = readStoredCandidates(storedCandidatesText(merged));
    expect(stored).toHaveLength(5000);
    expect(stored[4999].domain).toBe("d4999.net");
  });

  test.each([
    ["not JSON", "{oops", []],
    ["an object", '{"domain":"a.com"}', []],
    ["nothing", null, []],
    ["entries without a domain", '[{"domain":"a.com"},{"dp":3},null,"b.com"]', [{ domain: "a.com" }]],
  ])("a stored list of %s reads as %j", (_, text, expected) => {
    expect(readStoredCandidates(text)).toEqual(expected);
  });
});

describe("sync staleness", () => {
  const now = Date.parse("2026-12-15T12:00:00Z");
  test.each([
    ["no sync", true, ""],
    ["a sync 5 hours old", false, new Date(now - 5 * kHourMs).toISOString()],
    ["a sync exactly 6 hours old", false, new Date(now - 6 * kHourMs).toISOString()],
    ["a sync 7 hours old", true, new Date(now - 7 * kHourMs).toISOString()],
    ["an unreadable time", true, "yesterday-ish"],
  ])("%s is stale: %s", (_, stale, lastSync) => {
    expect(syncIsStale(lastSync, now)).toBe(stale);
  });
});

describe("extensions, keywords and filters", () => {
  test.each([
    ["brand.co", "co", true],
    ["brand.co.uk", "co", false],
    ["brand.co.uk", "co.uk", true],
    ["brand.com", "co", false],
    ["brand.co.uk", "all", true],
  ])("%s under the extension %s: %s", (domain, tld, listed) => {
    expect(extensionMatches(domain, tld)).toBe(listed);
  });

  test("keywords split at runs of commas, semicolons and line feeds", () => {
    expect(keywordList(" University,, Broadband ;\n;FCC \n")).toEqual(["university", "broadband", "fcc"]);
    expect(keywordList(" , ;")).toEqual([]);
  });

  test("scoring keeps the chosen extension and sorts by score, equal scores in list order", () => {
    const candidates: ExpiredDomainCandidate[] = [
      { domain: "plain.co.uk", dp: 50 },
      { domain: "fiberone.co", dp: 10 },
      { domain: "fibertwo.co", dp: 10 },
      { domain: "fibermax.co", dp: 300, aby: 2004 },
    ];
    expect(scoreCandidates(candidates, "example.net", "internet", "", "co").map((c) => c.domain)).toEqual([
      "fibermax.co",
      "fiberone.co",
      "fibertwo.co",
    ]);
    expect(scoreCandidates(candidates, "example.net", "internet", "", "all")).toHaveLength(4);
  });

  test("keywords rescore a candidate the topic does not match", () => {
    const [before] = scoreCandidates([{ domain: "quarkfield.io", dp: 40 }], "x.net", "internet", "", "all");
    const [after] = scoreCandidates([{ domain: "quarkfield.io", dp: 40 }], "x.net", "internet", "Quark; other", "all");
    expect(before.risks).toContain("No topical match for x.net");
    expect(after.reasons).toContain("Strong relevance: quark");
    expect(after.score).toBeGreaterThan(before.score);
  });

  const scored = (domain: string, score: number, decision: ScoredExpiredDomain["decision"], dp?: number): ScoredExpiredDomain => ({
    domain,
    dp,
    score,
    decision,
    reasons: [],
    risks: [],
  });
  const list = [
    scored("buy.net", 90, "Buy candidate", 60),
    scored("review-high.net", 80, "Review", 20),
    scored("review-low.net", 55, "Review", 16),
    scored("reject.net", 30, "Reject", 300),
    scored("nodp.net", 20, "Reject"),
    scored("hard.net", 95, "Hard reject", 0),
  ];
  const shown = (filters: Partial<typeof kDefaultFilters>) =>
    filterCandidates(list, { ...kDefaultFilters, ...filters }).map((c) => c.domain);

  test.each([
    [{}, ["buy.net", "review-high.net", "review-low.net", "reject.net", "nodp.net", "hard.net"]],
    [{ decision: "Review" as const, score: "75" as const }, ["review-high.net"]],
    [{ score: "50" as const }, ["buy.net", "review-high.net", "review-low.net", "hard.net"]],
    [{ score: "below50" as const }, ["reject.net", "nodp.net"]],
    [{ minDp: "30" }, ["buy.net", "reject.net"]],
    [{ minDp: "250" }, ["reject.net"]],
    [{ decision: "Hard reject" as const }, ["hard.net"]],
  ])("filters %j list %j", (filters, domains) => {
    expect(shown(filters)).toEqual(domains);
  });

  test("only the default filters count as cleared", () => {
    expect(filtersAreDefault(kDefaultFilters)).toBe(true);
    expect(filtersAreDefault({ ...kDefaultFilters, minDp: "15" })).toBe(false);
    expect(filtersAreDefault({ ...kDefaultFilters, decision: "Reject" })).toBe(false);
    expect(filtersAreDefault({ ...kDefaultFilters, score: "below50" })).toBe(false);
  });
});

describe("cell texts", () => {
  test("evidence shows the first four texts, reasons before risks", () => {
    const five = { ...{ domain: "a.net", score: 1, decision: "Reject" as const }, reasons: ["r1", "r2", "r3", "r4", "r5"], risks: ["k1"] };
    expect(evidenceText(five)).toBe("r1 \u00b7 r2 \u00b7 r3 \u00b7 r4");
    expect(evidenceText({ ...five, reasons: ["r1"], risks: ["k1", "k2"] })).toBe("r1 \u00b7 k1 \u00b7 k2");
  });

  test.each([
    [undefined, "\u2014"],
    [0, "\u2014"],
    [45, "45"],
  ])("the figure %j reads %j", (value, text) => {
    expect(figureText(value)).toBe(text);
  });

  test.each([
    ["https://market.example/search?q=", "a b.com", "https://market.example/search?q=a%20b.com"],
    ["https://market.example/search?q=", "x.com&admin=1", "https://market.example/search?q=x.com%26admin%3D1"],
    ["http://market.example/search?q=", "a.com", null],
    ["javascript:alert(1)//", "a.com", null],
    ["", "a.com", null],
  ])("the search %j for %j links %j", (address, domain, link) => {
    expect(verifyLink(address, domain)).toBe(link);
  });
});
