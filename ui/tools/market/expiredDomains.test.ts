import { describe, expect, test } from "vitest";
import {
  normalizeDomain,
  parseExpiredDomainImport,
  parseMetricCount,
  scoreExpiredDomain,
  type ExpiredDomainCandidate,
} from "./expiredDomains";

describe("parseMetricCount", () => {
  test.each([
    ["1.2K", 1200],
    ["3M", 3_000_000],
    ["1,234", 1234],
    ["12 links", 12],
    ["-", 0],
    ["1,5K", 15_000],
    ["  45 ", 45],
    ["2.5", 3],
    ["abc", 0],
    ["", 0],
    ["1e3", 1000],
    ["1e400", 0],
  ])("%j reads as %d", (cell, expected) => {
    expect(parseMetricCount(cell)).toBe(expected);
  });
});

describe("normalizeDomain", () => {
  test.each([
    ["HTTPS://WWW.Example.com/path/page?x=1", "example.com"],
    ["http://shop.example.org/", "shop.example.org"],
    ["  www.site.net  ", "site.net"],
    ["example.io/", "example.io"],
  ])("%j is %j", (input, expected) => {
    expect(normalizeDomain(input)).toBe(expected);
  });
});

describe("scoreExpiredDomain", () => {
  test("a relevant domain with authority links and clean history is a buy candidate", () => {
    const candidate: ExpiredDomainCandidate = {
      domain: "broadbandexample.org",
      dp: 45,
      bl: 120,
      aby: 2011,
      acr: 80,
      qualityLinks: 3,
      topicChanges: 0,
      historyClean: true,
      referringDomains: ["cs.state.edu", "fcc.gov", "ox.ac.uk"],
    };
    const frozen = JSON.stringify(candidate);
    const scored = scoreExpiredDomain(candidate, "example.net", "internet", []);
    expect(scored.score).toBe(100);
    expect(scored.decision).toBe("Buy candidate");
    expect(scored.reasons).toEqual([
      "DP 45",
      "3 authority links: cs.state.edu, fcc.gov, ox.ac.uk",
      "Archive history since 2011",
      "ACR 80",
      "Strong relevance: broadband, example",
    ]);
    expect(scored.risks).toEqual([]);
    expect(JSON.stringify(candidate)).toBe(frozen);
  });

  test("moderate relevance through the target word alone reaches Review at 50", () => {
    const scored = scoreExpiredDomain({ domain: "examplezone.com", dp: 20, bl: 100, aby: 2015 }, "example.net", "hosting", []);
    expect(scored.score).toBe(50);
    expect(scored.decision).toBe("Review");
    expect(scored.reasons).toEqual(["DP 20", "Archive history since 2015", "Moderate relevance: example"]);
  });

  test("without a topical match a strong domain is capped at 49 and rejected", () => {
    const scored = scoreExpiredDomain(
      {
        domain: "quietmarble.com",
        dp: 500,
        bl: 900,
        aby: 2005,
        acr: 100,
        referringDomains: ["a.edu", "b.gov", "c.ac.jp", "arxiv.org", "news.wired.com"],
      },
      "example.net",
      "internet",
      [],
    );
    expect(scored.score).toBe(49);
    expect(scored.decision).toBe("Reject");
    expect(scored.risks).toContain("No topical match for example.net");
    expect(scored.reasons[0]).toBe("DP 500");
    expect(scored.reasons[1]).toBe("5 authority links: a.edu, b.gov, c.ac.jp");
  });

  // DP points alone: no other evidence, a name that earns only the shape points (13).
  test.each([
    [500, 27],
    [30, 12 + 13 * Math.log10(2)],
    [29, 10],
    [15, 10],
    [14, 5],
    [0, 0],
  ])("DP %d earns %d points", (dp, points) => {
    const target = "example.net";
    const scored = scoreExpiredDomain({ domain: "networkpoint.net", dp, aby: 2000 }, target, "internet", []);
    // 18 archive points, 24 strong relevance, 13 shape points.
    expect(scored.score).toBe(Math.min(100, Math.round(points + 18 + 24 + 13)));
  });

  test("the DP points reach their cap of 27 at DP 398", () => {
    // 24 relevance (a keyword), 13 shape and 6.5 ACR points: 43.5, so the DP points decide
    // whether the sum rounds up.
    const at = (dp: number) => scoreExpiredDomain({ domain: "zz.io", dp, aby: 2019, acr: 32.5 }, "x.net", "none", ["zz"]).score;
    expect([at(397), at(398), at(500), at(10_000)]).toEqual([70, 71, 71, 71]);
  });

  test.each([
    ["applestore.net", "Hard reject", "Possible trademark: apple"],
    ["bestpharmacyonline.net", "Hard reject", "Prohibited history/name signal: pharmacy"],
    ["casinopokerhub.net", "Hard reject", "Prohibited history/name signal: casino, poker"],
  ])("%s is a %s whatever its score", (domain, decision, risk) => {
    const scored = scoreExpiredDomain(
      { domain, dp: 400, bl: 900, aby: 2001, acr: 200, historyClean: true, qualityLinks: 4 },
      "network.net",
      "internet",
      ["store", "online", "hub"],
    );
    expect(scored.decision).toBe(decision);
    expect(scored.risks).toContain(risk);
  });

  test("risk penalties and texts come in their order", () => {
    const scored = scoreExpiredDomain(
      { domain: "crypto-loan-24-network-broadband-fiber.net", dp: 90, bl: 10, aby: 2021, acr: 5, dropped: 5, topicChanges: 3 },
      "example.net",
      "internet",
      [],
    );
    expect(scored.risks).toEqual([
      "Young archive history (2021)",
      "Long domain name",
      "Contains hyphen",
      "Contains numbers",
      "Spam-sensitive term: crypto, loan",
      "Multiple topic changes (3)",
      "Dropped 5 times",
      "DP/BL sources are strongly inconsistent",
    ]);
    expect(scored.decision).toBe("Hard reject");
  });

  test("low or missing DP and archive years are risks", () => {
    const low = scoreExpiredDomain({ domain: "fiberpath.com", dp: 7 }, "example.net", "internet", []);
    expect(low.risks).toEqual(["Low DP (7) \u2014 verify link quality", "No archive year"]);
    const none = scoreExpiredDomain({ domain: "fiberpath.com" }, "example.net", "internet", []);
    expect(none.risks[0]).toBe("No referring-domain evidence");
  });

  test("one quality link reads as a single link without a list", () => {
    const scored = scoreExpiredDomain({ domain: "fiberpath.com", qualityLinks: 1, referringDomains: ["blog.example.org"] }, "x.net", "internet", []);
    expect(scored.reasons).toContain("1 authority link");
  });

  test("custom keywords lose their spaces and count as topic terms", () => {
    const scored = scoreExpiredDomain({ domain: "machinelearninghub.io", dp: 40 }, "x.net", "security", ["machine learning"]);
    expect(scored.reasons).toContain("Strong relevance: machinelearning");
  });

  test("only a final .com leaves the name: .tech matches tech and .net counts in the length", () => {
    expect(scoreExpiredDomain({ domain: "quiet.tech" }, "x.net", "technology", []).reasons).toContain("Strong relevance: tech");
    // 21 characters plus ".net" is 25: too long.
    expect(scoreExpiredDomain({ domain: "abcdefghijklmnopqrstu.net" }, "x.net", "internet", []).risks).toContain("Long domain name");
    expect(scoreExpiredDomain({ domain: "abcdefghijklmnopqrstuvwx.com" }, "x.net", "internet", []).risks).not.toContain("Long domain name");
  });

  test.each([
    ["history verified clean", { historyClean: true }, "Buy candidate"],
    ["no topic change and one drop", { topicChanges: 0, dropped: 1 }, "Buy candidate"],
    ["no topic change and two drops", { topicChanges: 0, dropped: 2 }, "Review"],
    ["no topic change and no drop count", { topicChanges: 0 }, "Review"],
    ["no topic count and no drop", { dropped: 0 }, "Review"],
  ])("clean history: %s gives %s", (_, history, decision) => {
    const scored = scoreExpiredDomain(
      { domain: "broadbandexample.org", dp: 45, bl: 120, aby: 2011, acr: 80, qualityLinks: 3, ...history },
      "example.net",
      "internet",
      [],
    );
    expect(scored.score).toBeGreaterThanOrEqual(75);
    expect(scored.decision).toBe(decision);
  });
});

describe("parseExpiredDomainImport", () => {
  test("a tab-separated export with a header reads every column", () => {
    const text =
      "Domain\tBL\tDP\tABY\tACR\tStatus\tQuality_Links\tTopic_Changes\tHistory_Clean\tReferring_Domains\r\n" +
      "HTTPS://WWW.BroadbandExample.net/\t1,5K\t45\t2011\t80\tAvailable\t3\t0\tTRUE\tcs.state.edu|www.fcc.gov||ox.ac.uk\r\n" +
      "\n" +
      "nodot\t1\t2\t3\t4\n";
    const [only, ...rest] = parseExpiredDomainImport(text);
    expect(rest).toEqual([]);
    expect(only).toMatchObject({
      domain: "broadbandexample.net",
      bl: 15_000,
      dp: 45,
      aby: 2011,
      acr: 80,
      status: "available",
      qualityLinks: 3,
      topicChanges: 0,
      historyClean: true,
      referringDomains: ["cs.state.edu", "fcc.gov", "ox.ac.uk"],
      source: "import",
    });
    expect(only.dropped).toBeUndefined();
    expect(Number.isNaN(Date.parse(only.seenAt ?? ""))).toBe(false);
  });

  test("a column without a header is read from its default position", () => {
    const [row] = parseExpiredDomainImport("Domain;DP\nsite.org;40");
    expect(row).toMatchObject({ domain: "site.org", dp: 40, bl: 40, aby: 0, acr: 0 });
    expect(row.status).toBeUndefined();
  });

  test("header columns in another order are found by name", () => {
    const [row] = parseExpiredDomainImport("dp,acr,domain\n33,60,example.de");
    expect(row).toMatchObject({ domain: "example.de", dp: 33, acr: 60 });
  });

  test("without a header every line is a row at the default positions", () => {
    const rows = parseExpiredDomainImport("alpha.com,10,20,2009,40,available\nbeta.net,5,6");
    expect(rows.map((row) => [row.domain, row.bl, row.dp, row.aby, row.status])).toEqual([
      ["alpha.com", 10, 20, 2009, "available"],
      ["beta.net", 5, 6, 0, undefined],
    ]);
  });

  test.each([
    ["a header alone", "Domain\tBL\tDP"],
    ["an empty text", "   \n \n"],
    ["rows without a dot", "foo\t1\t2\nbar\t3\t4"],
  ])("%s gives no candidate", (_, text) => {
    expect(parseExpiredDomainImport(text)).toEqual([]);
  });

  test.each([["1"], ["yes"], ["Clean"], ["true"]])("History_Clean %j is clean", (cell) => {
    expect(parseExpiredDomainImport(`x.net,1,1,1,1,a,0,0,${cell}`)[0].historyClean).toBe(true);
  });

  test("an import with History_Clean false can reach Review but never Buy candidate", () => {
    const [row] = parseExpiredDomainImport(
      "Domain\tBL\tDP\tABY\tACR\tStatus\tQuality_Links\tTopic_Changes\tHistory_Clean\n" +
        "broadbandexample.net\t120\t45\t2011\t80\tavailable\t3\t0\tfalse",
    );
    expect(row.historyClean).toBe(false);
    const scored = scoreExpiredDomain(row, "example.net", "internet", []);
    expect(scored.score).toBeGreaterThanOrEqual(75);
    expect(scored.decision).toBe("Review");
  });
});
