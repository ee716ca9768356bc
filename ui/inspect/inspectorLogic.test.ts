import { describe, expect, test } from "vitest";
import type { CrawlRow } from "../lib/crawlRow";
import { hopText, incomingLinks, incomingLinksTitle, inspectorIssues, robotsText } from "./inspectorLogic";

function row(fields: Partial<CrawlRow>): CrawlRow {
  return {
    url: "https://example.com/a",
    status: 200,
    contentType: "text/html",
    title: "T",
    description: "D",
    h1: "H",
    canonical: "https://example.com/a",
    wordCount: 1,
    depth: 0,
    internalLinks: 0,
    externalLinks: 0,
    indexability: "Indexable",
    ...fields,
  };
}

describe("incomingLinks", () => {
  const cases = [
    { what: "a link without the row's trailing slash", target: "https://e/a/", link: "https://e/a", want: 1 },
    { what: "a link with a slash the row lacks", target: "https://e/a", link: "https://e/a/", want: 1 },
    { what: "another page", target: "https://e/a", link: "https://e/ab", want: 0 },
  ];
  for (const c of cases) {
    test(c.what, () => {
      const rows = [row({ url: "https://e/x", outgoingUrls: [c.link] })];
      expect(incomingLinks(row({ url: c.target }), rows)).toHaveLength(c.want);
    });
  }
});

describe("inspectorIssues", () => {
  const cases: { what: string; row: Partial<CrawlRow>; want: string[] }[] = [
    { what: "a clean page", row: {}, want: [] },
    {
      what: "a failed fetch",
      row: { status: 0, indexability: "Connection error", title: "", description: "", h1: "", canonical: "" },
      want: ["HTTP status 0", "Connection error", "Missing title", "Missing meta description", "Missing H1", "Missing canonical"],
    },
    {
      what: "findings in their order, empty entries left out",
      row: {
        securityIssues: ["Missing HSTS", ""],
        audit: { htmlIssues: ["Duplicate id"], structuredDataIssues: ["Invalid JSON-LD syntax"], grammarError: "timed out" },
      },
      want: ["Missing HSTS", "Invalid JSON-LD syntax", "Duplicate id", "timed out"],
    },
    {
      what: "a classified row lists its own issues, as the table counts them",
      row: {
        status: 404,
        title: "",
        tabs: ["Internal", "Issue Pages", "Page Titles", "Response Codes"],
        issues: {
          "Issue Pages": ["Page Titles: Missing", "Response Codes: 4xx client error"],
          "Page Titles": ["Missing"],
          "Response Codes": ["4xx client error"],
        },
      },
      want: ["Page Titles: Missing", "Response Codes: 4xx client error"],
    },
  ];
  for (const c of cases) test(c.what, () => expect(inspectorIssues(row(c.row))).toEqual(c.want));
});

test("the incoming-links title says which rows it counts", () => {
  expect(incomingLinksTitle(0, 307)).toBe("Incoming links (0 on this page of results; 307 in the whole crawl)");
  expect(incomingLinksTitle(1200, 1500)).toBe("Incoming links (1,200 on this page of results; 1,500 in the whole crawl)");
  expect(incomingLinksTitle(3, undefined)).toBe("Incoming links (3 on this page of results)");
});

test("hops and robots texts", () => {
  expect(hopText({ url: "http://e/", status: 301, location: "https://e/" })).toBe("301 · http://e/ → https://e/");
  expect(hopText({ url: "https://e/", status: 200, location: "" })).toBe("200 · https://e/");
  expect(robotsText(row({ robots: "noindex", xRobotsTag: "nofollow" }))).toBe("noindex · nofollow");
  expect(robotsText(row({ xRobotsTag: "nofollow" }))).toBe("nofollow");
});
