import { describe, expect, it } from "vitest";
import {
  attachMeasurementEvidence,
  buildGscProposals,
  classifyQueryType,
  pageCoversQuery,
  siteOrigin,
  slugifyQuery,
  type GscQueryRow,
  type ProposalCrawlRow,
} from "./autopilotProposals";

const row = (query: string, page: string, impressions: number, position: number, clicks = 3, ctr = 0.0125): GscQueryRow => ({
  query,
  page,
  clicks,
  impressions,
  ctr,
  position,
});
const crawl = (url: string, title = "", h1 = "", extra: Partial<ProposalCrawlRow> = {}): ProposalCrawlRow => ({
  url,
  title,
  h1,
  status: 200,
  wordCount: 640,
  indexability: "Indexable",
  ...extra,
});
const project = { domain: "https://fiber.example" };

describe("classifyQueryType", () => {
  it.each([
    ["ping test", "problem"],
    ["latency test", "problem"],
    ["speed test warsaw", "city"],
    ["orange vs play", "operator"],
    ["t-mobile coverage", "operator"],
    ["internet Kraków", "city"],
    ["fiber in poland", "country"],
    ["router disconnecting", "problem"],
    ["fiber vs cable", "comparison"],
    ["porównanie łączy", "comparison"],
    ["speed test", "tool"],
    ["network diagnostic", "tool"],
    ["how to choose a router", "guide"],
    ["display", "guide"],
  ])("%s is a %s query", (query, type) => expect(classifyQueryType(query)).toBe(type));
});

describe("slugifyQuery", () => {
  it.each([
    ["Szybki Internet Kraków!", "szybki-internet-krakow"],
    ["wrocław", "wroc-aw"],
    ["  --Fiber  vs. Cable--  ", "fiber-vs-cable"],
    ["ｆｕｌｌ width", "full-width"],
    ["a".repeat(90), "a".repeat(80)],
  ])("%s gives %s", (query, slug) => expect(slugifyQuery(query)).toBe(slug));

  it("cuts at 80 characters even when that leaves a trailing dash", () => {
    expect(slugifyQuery(`${"a".repeat(79)} b`)).toBe(`${"a".repeat(79)}-`);
  });
});

describe("siteOrigin", () => {
  it.each([
    ["fiber.example", "https://fiber.example"],
    ["https://fiber.example/pl/offers?x=1", "https://fiber.example"],
    ["http://fiber.example:8080/", "http://fiber.example:8080"],
    ["https://fiber.example:443/", "https://fiber.example"],
    ["HTTPS://Example.com/", "https://example.com"],
    ["Http://Example.com", "http://example.com"],
    ["bad host name/", "bad host name"],
  ])("%s gives %s", (domain, origin) => expect(siteOrigin(domain)).toBe(origin));
});

describe("pageCoversQuery", () => {
  const page = crawl("https://fiber.example/offers/gdansk/", "Fiber offers", "Fast broadband");
  it.each([
    ["no crawl row", "fiber warsaw", null, "city", false],
    ["a guide query on any crawled page", "how to choose a router", page, "guide", true],
    ["a city word in the URL", "internet gdańsk", page, "city", true],
    ["a city word nowhere on the page", "internet warsaw", page, "city", false],
    ["only stop words and short words", "slow internet w", page, "problem", false],
    ["a word of the title", "broadband orange", page, "operator", true],
  ] as const)("%s", (_name, query, rowOf, type, covered) => expect(pageCoversQuery(query, rowOf, type)).toBe(covered));
});

describe("buildGscProposals", () => {
  it("keeps positions 5 to 30 with impressions, most impressions first", () => {
    const rows = [
      row("edge four", "", 900, 4.9),
      row("edge five", "", 10, 5),
      row("edge thirty", "", 20, 30),
      row("past thirty", "", 900, 30.1),
      row("no impressions", "", 0, 12),
      row("middle", "", 20, 12),
    ];
    expect(buildGscProposals(project, rows, []).map((p) => p.query)).toEqual(["edge thirty", "middle", "edge five"]);
  });

  it("gives one proposal for one query and page in any letter case and with or without the final slash", () => {
    const rows = [row("fiber", "https://fiber.example/fiber", 40, 9), row("Fiber", "https://fiber.example/fiber/", 90, 8)];
    const proposals = buildGscProposals(project, rows, [crawl("https://fiber.example/fiber/", "Fiber")]);
    expect(proposals).toHaveLength(1);
    expect(proposals[0].query).toBe("Fiber");
    expect(proposals[0].kind).toBe("update");
    expect(proposals[0].metrics.impressions).toBe(90);
  });

  it("stops at 100 proposals: the ones with the most impressions", () => {
    const rows = Array.from({ length: 150 }, (_, i) => row(`query ${i}`, "", i + 1, 10));
    const proposals = buildGscProposals(project, rows, []);
    expect(proposals).toHaveLength(100);
    expect(proposals[0].query).toBe("query 149");
    expect(proposals[99].query).toBe("query 50");
  });

  it("writes an update proposal for a covered crawled page", () => {
    const rows = [row("router setup guide", "https://fiber.example/guides/router", 1234.5, 7.25, 12.5, 0.01013)];
    const [proposal] = buildGscProposals(project, rows, [crawl("https://fiber.example/guides/router/", "", "", { inlinks: 4 })]);
    expect(Object.keys(proposal)).toEqual([
      "kind", "family", "query", "targetURL", "proposedURL", "title", "rationale", "evidence", "metrics", "draftBody",
    ]);
    expect(proposal).toMatchObject({
      kind: "update",
      family: "guide",
      targetURL: "https://fiber.example/guides/router",
      proposedURL: "",
      title: "Improve https://fiber.example/guides/router",
      rationale:
        "This verified query already has demand in positions 5–30. Improve the preferred landing page instead of creating a competing URL.",
      metrics: { clicks: 12.5, impressions: 1234.5, ctr: 0.01013, position: 7.25 },
    });
    expect(proposal.evidence).toEqual([
      "Google Search Console: average position 7.3, 1235 impressions, 13 clicks, 1.0% CTR",
      "Latest local crawl: HTTP 200, 640 words, 4 observed inlinks, Indexable",
    ]);
  });

  it("proposes a new URL for a local query the crawled page does not cover, keeping its crawl evidence", () => {
    const rows = [row("Broadband Warsaw", "https://fiber.example/offers", 50, 11)];
    const [proposal] = buildGscProposals({ domain: "HTTPS://Fiber.example/pl/" }, rows, [crawl("https://fiber.example/offers", "Offers")]);
    expect(proposal.kind).toBe("create");
    expect(proposal.proposedURL).toBe("https://fiber.example/city/broadband-warsaw/");
    expect(proposal.title).toBe("Create a data-backed city page for “Broadband Warsaw”");
    expect(proposal.rationale).toMatch(/^The query has verified impressions in positions 5–30 but no matching crawled landing page\./);
    expect(proposal.evidence[1]).toBe("Latest local crawl: HTTP 200, 640 words, 0 observed inlinks, Indexable");
  });

  it.each([
    ["speed test", "tools"],
    ["how to pick fiber", "guides"],
    ["fiber vs cable", "comparison"],
  ])("a %s query without a page goes in the %s folder", (query, folder) => {
    const [proposal] = buildGscProposals({ domain: "fiber.example" }, [row(query, "", 30, 6)], []);
    expect(proposal.targetURL).toBe("");
    expect(proposal.proposedURL).toBe(`https://fiber.example/${folder}/${slugifyQuery(query)}/`);
    expect(proposal.evidence[1]).toBe(
      "No matching crawled landing page was found; verify the inventory and search intent before creating a URL.",
    );
  });

  it("writes the editorial draft byte for byte", () => {
    const [proposal] = buildGscProposals(project, [row("fiber <b>speed</b>", "", 30, 6)], []);
    expect(proposal.draftBody).toBe(
      "# fiber <b>speed</b>\n\n" +
        "> Editorial draft — approval and evidence verification required.\n\n" +
        "## Direct answer\n\n" +
        "Explain the result in plain language using only verified project measurements.\n\n" +
        "## Measured evidence\n\n" +
        "- Sample size: [required]\n- Measurement period: [required]\n- Location/operator scope: [required]\n" +
        "- Methodology and limitations: [required]\n\n" +
        "## What the result means\n\n" +
        "Connect speed, latency, ping, packet loss or availability measurements to a concrete user decision.\n\n" +
        "## Recommended next action\n\n" +
        "Link to the relevant diagnostic tool, report and two contextually related pages.\n\n" +
        "## Sources\n\n" +
        "Add primary sources and the first-party dataset/version used. Never invent statistics.",
    );
  });
});

describe("attachMeasurementEvidence", () => {
  const base = () => buildGscProposals(project, [row("fiber speed", "", 30, 6), row("fiber cost", "", 20, 8)], []);

  it("adds the default source and the numeric metrics only, leaving the placeholders", () => {
    const [first] = attachMeasurementEvidence(base(), { sampleSize: 0, metrics: { a: 1, b: "x" } });
    expect(first.evidence[2]).toBe("First-party measurements: first-party measurement API · a 1");
    expect(first.draftBody).toBe(base()[0].draftBody);
  });

  it("fills the sample size and period and lists the first eight metrics in key order", () => {
    const metrics = Object.fromEntries(Array.from({ length: 10 }, (_, i) => [`m${i}`, i + 0.5]));
    const [first] = attachMeasurementEvidence(base(), {
      source: "probe fleet",
      sampleSize: 2400,
      periodStart: "2026-01-01",
      periodEnd: "",
      metrics,
    });
    expect(first.evidence[2]).toBe(
      "First-party measurements: probe fleet · sample size 2400 · period 2026-01-01 · " +
        "m0 0.5 · m1 1.5 · m2 2.5 · m3 3.5 · m4 4.5 · m5 5.5 · m6 6.5 · m7 7.5",
    );
    expect(first.draftBody).toContain("- Sample size: 2400\n- Measurement period: 2026-01-01\n- Location/operator scope: [required]");
    expect(first.draftBody).toContain("- Methodology and limitations: [required]");
  });

  it("joins both period ends with “to”", () => {
    const [first] = attachMeasurementEvidence(base(), { periodStart: "2026-01-01", periodEnd: "2026-01-31" });
    expect(first.evidence[2]).toBe("First-party measurements: first-party measurement API · period 2026-01-01 to 2026-01-31");
  });

  it("leaves the input list and its records unchanged", () => {
    const input = base();
    const copy = structuredClone(input);
    const output = attachMeasurementEvidence(input, { source: "s", sampleSize: 3, metrics: { a: 1 } });
    expect(input).toEqual(copy);
    expect(output[0]).not.toBe(input[0]);
    expect(output[0].evidence).toHaveLength(3);
  });

  it.each([[undefined], [null], ["text"], [[1, 2]]])("returns the proposals unchanged without evidence object (%j)", (evidence) => {
    const input = base();
    expect(attachMeasurementEvidence(input, evidence)).toBe(input);
  });
});
