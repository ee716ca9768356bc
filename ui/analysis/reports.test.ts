import { describe, expect, test } from "vitest";
import type { CrawlRow } from "../crawl/api";
import { backlogHtmlReport, backlogTableExport, itemExport } from "./aiAnalysisExport";
import type { BacklogItem } from "./backlog";
import { buildEvidenceReport, isIntentionalExclusion } from "./evidenceReport";
import { crawlRow } from "./testRows";

const row = (fields: Partial<CrawlRow>) =>
  crawlRow({ title: "Home", h1: "Home", canonical: "https://example.com/", wordCount: 300, ...fields });

const hostileTitle = `<script>alert("x")</script> & 'co'`;

const item: BacklogItem = {
  id: "Page Titles::Missing title",
  title: hostileTitle,
  detail: "Fix <b>it</b>",
  impact: "High",
  confidence: "High",
  effort: "Low",
  count: 2,
  urls: ["https://example.com/a?x=1&y=2", "javascript:alert(1)"],
  priority: 300,
  lifecycle: "New",
  issueClass: "Page Titles",
  issueType: hostileTitle,
  fixability: "Automatable",
};

const now = new Date("2026-03-04T10:00:00Z");

function report(rows: CrawlRow[], extra: Partial<Parameters<typeof buildEvidenceReport>[0]> = {}) {
  return buildEvidenceReport({ name: "SEO Evidence Report — today", now, rows, visibility: [], experiments: [], monitors: [], ...extra });
}

// The text of the section that follows a heading, up to the next heading.
function section(html: string, heading: string): string {
  const start = html.indexOf(`<h2>${heading}`);
  expect(start, heading).toBeGreaterThanOrEqual(0);
  const next = html.indexOf("<h2>", start + 4);
  return html.slice(start, next < 0 ? undefined : next);
}

describe("isIntentionalExclusion", () => {
  const cases = [
    { url: "https://example.com/shop?page=2", indexability: "Non-indexable: noindex", want: true },
    { url: "https://example.com/shop?color=red", indexability: "Non-indexable: noindex", want: false },
    { url: "https://example.com/shop?sort=price&color=red", indexability: "Non-indexable: noindex", want: true },
    { url: "https://example.com/shop?page=2", indexability: "Indexable", want: false },
    { url: "not a url?page=2", indexability: "Non-indexable: noindex", want: false },
  ];
  for (const c of cases) test(`${c.url} ${c.indexability}`, () => expect(isIntentionalExclusion(row(c))).toBe(c.want));
});

describe("evidence report", () => {
  test("a faceted noindex URL is an exclusion, an unknown parameter is unexpected", () => {
    const html = report([
      row({ url: "https://example.com/shop?page=2", indexability: "Non-indexable: noindex" }),
      row({ url: "https://example.com/shop?color=red", indexability: "Non-indexable: noindex" }),
    ]);
    const unexpected = section(html, "Unexpected non-indexable URLs");
    expect(unexpected).toContain("Unexpected non-indexable URLs (1)");
    expect(unexpected).toContain("color=red");
    expect(unexpected).not.toContain("page=2");
    const exclusions = section(html, "Intentional crawl exclusions");
    expect(exclusions).toContain("Intentional crawl exclusions (1)");
    expect(exclusions).toContain("page=2");
    expect(exclusions).toContain("Intentional faceted noindex");
  });

  test("a crawl without HTML rows shows no title, H1 or canonical findings", () => {
    const html = report([row({ contentType: "image/png", title: "", h1: "", canonical: "" })]);
    for (const name of ["Missing titles", "Missing H1", "Missing canonicals"]) {
      expect(section(html, name)).toContain(`${name} (0)`);
      expect(section(html, name)).toContain("No findings.");
    }
  });

  test("the evidence cell joins the audit findings, else falls back to the title", () => {
    const html = report([
      row({ url: "https://example.com/a", audit: { accessibilityIssues: ["Missing alt"], grammarError: "Checker down" } }),
    ]);
    expect(section(html, "Accessibility issues")).toContain("Missing alt · Checker down");
    expect(section(html, "Spelling and grammar findings")).toContain("Spelling and grammar findings (1)");
  });

  test("visibility answers with an error are listed but not counted", () => {
    const html = report([row({})], {
      visibility: [
        { engine: "chat-a", mentioned: true, sentiment: "positive", citations: ["https://example.com/"] },
        { engine: "chat-b", mentioned: true, error: "Quota exceeded" },
      ],
    });
    const part = section(html, "Observed AI visibility sample");
    expect(part).toMatch(/<strong>1<\/strong><span>completed answer samples/);
    expect(part).toMatch(/<strong>1<\/strong><span>brand mentions/);
    expect(part).toContain("Quota exceeded");
    expect(part).toContain("chat-b");
  });

  test("empty inputs say so", () => {
    const html = report([row({})]);
    expect(html).toContain("No technical monitors configured.");
    expect(html).toContain("No AI visibility observations saved.");
    expect(html).toContain("No measured refresh experiments.");
  });

  test("monitors show the error, else the status, else Pending", () => {
    const html = report([row({})], {
      monitors: [
        { url: "https://example.com/a", expectedStatus: 200, latest: { status: 500, error: "Timeout", responseMs: 120, noindex: true } },
        { url: "https://example.com/b", expectedStatus: 200, latest: null },
      ],
    });
    const part = section(html, "Technical monitors");
    expect(part).toContain("<td>Timeout</td><td>120 ms</td><td>noindex</td>");
    expect(part).toContain("<td>Pending</td><td>—</td><td>allowed / not observed</td>");
  });
});

describe("a crawled title never reaches either document as markup", () => {
  const escaped = "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &#39;co&#39;";

  test("evidence report", () => {
    const html = report([row({ title: hostileTitle, canonical: "", url: "https://example.com/x" })]);
    expect(html).not.toContain("<script>");
    expect(html).toContain(escaped);
  });

  test("AI Analysis HTML report", () => {
    const { content, fileName } = backlogHtmlReport([item], { score: 40, rowCount: 2, fixedSinceBaseline: 0 }, now);
    expect(fileName).toBe("ai-analysis-complete-2026-03-04.html");
    expect(content).not.toContain("<script>");
    expect(content).not.toContain("<b>");
    expect(content).toContain(escaped);
    // Only an http(s) address becomes a link.
    expect(content).toContain('<a href="https://example.com/a?x=1&amp;y=2">');
    expect(content).not.toContain('href="javascript:');
    expect(content).toContain("<li>javascript:alert(1)</li>");
    expect(content).toContain("2 affected URLs · High impact · High confidence · Low effort · priority 300 · Automatable");
  });
});

describe("table exports", () => {
  test("one item: a row per URL under the item's slug", () => {
    const plain = { ...item, title: "Missing title", issueType: "Missing title" };
    const document = itemExport(plain, "csv");
    expect(document.fileName).toBe("missing-title-affected-pages.csv");
    expect(document.content.split("\n")[0]).toBe('"Problem type","Issue class","Issue","URL","Impact","Status","Recommended fix","Fix example"');
    const rows = JSON.parse(itemExport(plain, "json").content) as Record<string, unknown>[];
    expect(rows.map((entry) => [entry["Problem type"], entry["Issue class"], entry.Issue, entry.URL, entry.Status])).toEqual([
      ["Page Titles: Missing title", "Page Titles", "Missing title", "https://example.com/a?x=1&y=2", "Detected"],
      ["Page Titles: Missing title", "Page Titles", "Missing title", "javascript:alert(1)", "Detected"],
    ]);
    expect(rows[0]["Fix example"]).toContain("<title>");
  });

  test("the whole backlog, ignored items included, status active when missing", () => {
    const ignored = { ...item, id: "b", title: "Other", urls: ["https://example.com/z"], status: "ignored" };
    const document = backlogTableExport([item, ignored], "json", now);
    expect(document.fileName).toBe("ai-analysis-complete-2026-03-04.json");
    const rows = JSON.parse(document.content) as Record<string, unknown>[];
    expect(rows.map((entry) => entry.Status)).toEqual(["active", "active", "ignored"]);
    expect(Object.keys(rows[0])).toEqual(["Issue", "Source", "URL", "Impact", "Confidence", "Effort", "Priority", "Status", "Recommended fix"]);
  });
});
