import { describe, expect, test } from "vitest";
import type { CrawlRow } from "../../lib/crawlRow";
import { buildSiteStrategy, emptyStrategySnapshot } from "./siteStrategy";
import { testPage } from "./testPages";
import { buildAnchorExport, buildStrategyExport, sectionsCsv, sectionsHtml, sectionsJson, strategySections } from "./strategyExport";

const row = (path: string, title: string, change: Partial<CrawlRow> = {}) => testPage(path, title, { inlinks: undefined, ...change });

const rows = [
  row("/guides/wifi", 'Wifi "mesh" <router> guide', { inlinks: 2 }),
  row("/guides/wifi-2", 'Wifi "mesh" <router> overview', { inlinks: 1 }),
  row("/blog/ping", "Ping & latency", { inlinks: 0 }),
];
const snapshot = buildSiteStrategy("p1", rows, [{ keys: ["mesh router", "https://shop.test/guides/wifi"], impressions: 120, position: 4.56 }], "sc-domain:shop.test", [
  { keyword: "mesh wifi", intent: "Informational", urls: ["https://shop.test/guides/wifi", "https://rival.test/a"] },
]);
const kNow = new Date(Date.UTC(2026, 11, 15, 23, 30));

describe("strategy export", () => {
  test("eight sections in order, with the Part's cells", () => {
    const sections = strategySections(snapshot);
    expect(sections.map((s) => s.name)).toEqual([
      "Summary",
      "URL topic clusters",
      "Entity coverage",
      "Cannibalization candidates",
      "Orphan candidates",
      "Internal link opportunities",
      "SERP topic ownership",
      "GSC anchor opportunities",
    ]);
    expect(sections[0].rows).toEqual([
      ["Indexable HTML pages", 3],
      ["URL topic clusters", 2],
      ["Potential conflicts", 1],
      ["Link opportunities", snapshot.links.length],
      ["Orphan candidates", 1],
      ["Entity terms", snapshot.entities.length],
      ["SERP portfolio clusters", 1],
      ["GSC anchor opportunities", 1],
    ]);
    expect(sections[3].rows[0].slice(0, 2)).toEqual(["60%", "https://shop.test/guides/wifi"]);
    expect(sections[6].rows[0]).toEqual(["mesh wifi", "mesh wifi", "https://shop.test/guides/wifi", "50%", "https://rival.test/a"]);
    expect(sections[7].rows[0].slice(3)).toEqual([120, "4.6", expect.stringMatching(/^\d+%$/)]);
  });

  test("CSV starts with a byte-order mark, quotes every cell and ends each section with an empty line", () => {
    const csv = sectionsCsv([
      { name: "Empty", headers: ["A", "B"], rows: [] },
      { name: 'Say "hi"', headers: ["X"], rows: [["a,b"], [null]] },
    ]);
    expect(csv).toBe('\uFEFF"Empty"\r\n"A","B"\r\n\r\n"Say ""hi"""\r\n"X"\r\n"a,b"\r\n""\r\n');
  });

  test("the CSV of a snapshot without rows still holds all eight section names and headers", () => {
    const csv = buildStrategyExport(emptyStrategySnapshot("p1"), "csv", kNow);
    expect(csv.fileName).toBe("site-strategy-2026-12-15.csv");
    const lines = csv.content.replace(/^\uFEFF/, "").split("\r\n");
    expect(lines.slice(0, 12)).toEqual(['"Summary"', '"Metric","Value"', '"Indexable HTML pages","0"', ...lines.slice(3, 10), "", '"URL topic clusters"']);
    expect(lines.filter((l) => l === "")).toHaveLength(8);
  });

  test("JSON is one record per section, from header to cell, null for a missing cell", () => {
    const json = JSON.parse(sectionsJson([{ name: "S", headers: ["A", "B"], rows: [["x"]] }]));
    expect(json).toEqual([{ name: "S", records: [{ A: "x", B: null }] }]);
    expect(buildStrategyExport(snapshot, "json", kNow).content).toContain('\n  {\n    "name": "Summary"');
  });

  test("HTML escapes every text and fills an empty section with one cell", () => {
    const html = sectionsHtml([{ name: "Empty <b>", headers: ["A", "B", "C"], rows: [] }, { name: "One", headers: ["T"], rows: [['<script>"x"&']] }], "2026-12-15", 'prop"<', "now");
    expect(html).toContain("<title>Site Strategy - 2026-12-15</title>");
    expect(html).toContain('<h2>Empty &lt;b&gt; <small>(0)</small></h2>');
    expect(html).toContain('<td colspan="3">No data loaded</td>');
    expect(html).toContain("<td>&lt;script&gt;&quot;x&quot;&amp;</td>");
    expect(html).toContain("Generated now. Based on the latest crawl, GSC property prop&quot;&lt; and saved SERP evidence.");
    expect(html).not.toContain("<script>");
    const withoutProperty = sectionsHtml([], "2026-12-15", "", "now");
    expect(withoutProperty).toContain("<p>Generated now. Based on the latest crawl and saved SERP evidence.</p>");
  });

  test.each([
    ["xls", "site-strategy-2026-12-15.xls", "application/vnd.ms-excel;charset=utf-8"],
    ["html", "site-strategy-2026-12-15.html", "text/html;charset=utf-8"],
  ])("%s is the same HTML document", (format, name, mime) => {
    const file = buildStrategyExport(snapshot, format, kNow);
    expect([file.fileName, file.mimeType]).toEqual([name, mime]);
    expect(file.content).toMatch(/^<!doctype html>/);
    expect(file.content).toContain("Wifi &quot;mesh&quot; &lt;router&gt; guide");
  });
});

describe("anchor export", () => {
  test("keeps the position unrounded and the relevance without a percent sign", () => {
    const file = buildAnchorExport(snapshot, "csv");
    expect(file.fileName).toBe("gsc-anchor-opportunities.csv");
    const [header, line] = file.content.split("\n");
    expect(header).toBe('"Query anchor","Source URL","Destination URL","Impressions","Position","Relevance"');
    expect(line).toMatch(/^"mesh router","https:\/\/shop\.test\/guides\/wifi-2","https:\/\/shop\.test\/guides\/wifi","120","4\.56","\d+"$/);
  });
});
