import { describe, expect, test } from "vitest";
import type { CrawlRow } from "../crawl/api";
import {
  buildBacklog,
  fixedSinceBaseline,
  fixExample,
  issueCategoryLabel,
  issueGuidance,
  issueSlug,
  isAiIssue,
  severityBucket,
  summarizeFix,
  technicalScore,
  type BacklogItem,
} from "./backlog";
import { crawlRow } from "./testRows";

// A healthy HTML page: no catalogue check affects it.
const row = (fields: Partial<CrawlRow>) =>
  crawlRow({
    contentType: "text/html; charset=utf-8",
    title: "A descriptive page title of forty chars",
    description: "A page-specific description long enough to be a real search snippet for the page.",
    h1: "Heading",
    canonical: "https://example.com/",
    wordCount: 500,
    depth: 1,
    internalLinks: 1,
    ...fields,
  });

function item(fields: Partial<BacklogItem>): BacklogItem {
  return {
    id: "x",
    title: "Title",
    detail: "",
    impact: "Medium",
    confidence: "High",
    effort: "Medium",
    count: 1,
    urls: [],
    priority: 100,
    lifecycle: "New",
    ...fields,
  };
}

describe("priorities of row issues", () => {
  // One tab per impact/effort pair: Response Codes High/High, Page Titles Medium/Low, Links
  // Medium/Medium, Delivery Low/High, Meta Description Low/Low, Images Low/Medium, Canonicals
  // High/Low, Directives High/Medium.
  const cases = [
    { tab: "Canonicals", impact: "High", effort: "Low", fixability: "Automatable", priority: 300 },
    { tab: "Directives", impact: "High", effort: "Medium", fixability: "Assisted", priority: 150 },
    { tab: "Response Codes", impact: "High", effort: "High", fixability: "Manual", priority: 100 },
    { tab: "Page Titles", impact: "Medium", effort: "Low", fixability: "Automatable", priority: 200 },
    { tab: "Links", impact: "Medium", effort: "Medium", fixability: "Assisted", priority: 100 },
    { tab: "Content", impact: "Medium", effort: "Medium", fixability: "Assisted", priority: 100 },
    { tab: "Meta Description", impact: "Low", effort: "Low", fixability: "Automatable", priority: 100 },
    { tab: "Images", impact: "Low", effort: "Medium", fixability: "Assisted", priority: 50 },
    { tab: "Delivery", impact: "Low", effort: "High", fixability: "Manual", priority: 33 },
  ];
  for (const c of cases) {
    test(`${c.tab}: ${c.impact}/${c.effort} → ${c.priority}`, () => {
      const [built] = buildBacklog([row({ issues: { [c.tab]: ["Something"] } })], [], []);
      expect(built).toMatchObject({ impact: c.impact, effort: c.effort, fixability: c.fixability, priority: c.priority });
      expect(built.detail).toBe(issueGuidance(c.tab, "Something").detail);
    });
  }

  test("an unknown tab gets the generic guidance with the issue in lower case", () => {
    expect(issueGuidance("Custom", "Odd Thing")).toEqual({
      detail: "Review odd thing evidence and correct the source template or page.",
      impact: "Low",
      effort: "Medium",
      fixability: "Assisted",
    });
  });
});

describe("catalogue priorities", () => {
  // Rows that each fail exactly one check.
  const cases: { id: string; fields: Partial<CrawlRow>; priority: number }[] = [
    { id: "titles", fields: { title: "" }, priority: 300 },
    { id: "h1", fields: { h1: "" }, priority: 300 },
    { id: "responses", fields: { status: 404, contentType: "text/plain" }, priority: 150 },
    { id: "canonicals", fields: { canonical: "" }, priority: 150 },
    { id: "descriptions", fields: { description: "Too short." }, priority: 140 },
    { id: "depth", fields: { depth: 4 }, priority: 70 },
    { id: "thin", fields: { wordCount: 199 }, priority: 47 },
  ];
  for (const c of cases) {
    test(`${c.id} → ${c.priority}`, () => {
      const built = buildBacklog([row({ url: "https://example.com/a", ...c.fields })], [], []);
      expect(built.map((entry) => [entry.id, entry.priority, entry.count])).toEqual([[c.id, c.priority, 1]]);
    });
  }

  test("title lengths count UTF-16 code units, 30 to 60 pass", () => {
    const titles = ["x".repeat(29), "x".repeat(30), "x".repeat(60), "x".repeat(61), "😀".repeat(15)];
    const rows = titles.map((title, i) => row({ url: `https://example.com/${i}`, title }));
    const [titlesItem] = buildBacklog(rows, [], []);
    expect(titlesItem.urls).toEqual(["https://example.com/0", "https://example.com/3"]);
  });

  test("non-HTML rows are only checked for their response and depth", () => {
    const built = buildBacklog([row({ contentType: "image/png", title: "", h1: "", canonical: "", wordCount: 0, depth: 5 })], [], []);
    expect(built.map((entry) => entry.id)).toEqual(["depth"]);
  });
});

describe("buildBacklog sources", () => {
  const stored = [item({ id: "Page Titles::Missing title", priority: 1 }), item({ id: "H1::Missing H1", priority: 999 })];

  test("stored groups are the backlog unchanged, in their order", () => {
    const rows = [row({ title: "", issues: { "Page Titles": ["Missing title"] } })];
    expect(buildBacklog(rows, [], stored)).toBe(stored);
  });

  test("row issue maps group by tab and issue, without the Issue Pages entries", () => {
    const rows = [
      row({ url: "https://example.com/a", issues: { "Page Titles": ["Missing title"], "Issue Pages": ["Page Titles: Missing title"] } }),
      row({ url: "https://example.com/b", issues: { "Page Titles": ["Missing title"], H1: ["Missing H1"] } }),
    ];
    const built = buildBacklog(rows, [], []);
    expect(built.map((entry) => [entry.id, entry.count, entry.urls])).toEqual([
      ["Page Titles::Missing title", 2, ["https://example.com/a", "https://example.com/b"]],
      ["H1::Missing H1", 1, ["https://example.com/b"]],
    ]);
    expect(built[0]).toMatchObject({ title: "Missing title", issueType: "Missing title", issueClass: "Page Titles", confidence: "High" });
  });

  test("equal priorities are ordered by count", () => {
    const rows = [
      row({ url: "https://example.com/a", issues: { H1: ["Missing H1"] } }),
      row({ url: "https://example.com/b", issues: { "Page Titles": ["Missing title"], H1: ["Missing H1"] } }),
    ];
    expect(buildBacklog(rows, [], []).map((entry) => entry.id)).toEqual(["H1::Missing H1", "Page Titles::Missing title"]);
  });

  test("rows whose issue maps hold only Issue Pages fall back to the catalogue", () => {
    const rows = [row({ title: "", issues: { "Issue Pages": ["Page Titles: Missing title"] } })];
    expect(buildBacklog(rows, [], null).map((entry) => entry.id)).toEqual(["titles"]);
  });

  test("catalogue entries that affect no row are dropped", () => {
    expect(buildBacklog([row({})], [], [])).toEqual([]);
  });
});

describe("lifecycle", () => {
  const current = [
    row({ url: "https://example.com/a", title: "", issues: { "Page Titles": ["Missing title"], H1: ["Missing H1"] } }),
  ];
  const cases = [
    { what: "row issue in both crawls", baseline: [row({ url: "https://example.com/z", issues: { "Page Titles": ["Missing title"] } })], id: "Page Titles::Missing title", want: "Persistent" },
    { what: "row issue only in the current crawl", baseline: [row({ url: "https://example.com/z", issues: { "Page Titles": ["Missing title"] } })], id: "H1::Missing H1", want: "New" },
    { what: "no baseline", baseline: [], id: "Page Titles::Missing title", want: "New" },
  ];
  for (const c of cases) {
    test(c.what, () => {
      expect(buildBacklog(current, c.baseline, []).find((entry) => entry.id === c.id)?.lifecycle).toBe(c.want);
    });
  }

  test("a catalogue entry is Persistent only when an affected URL was affected before", () => {
    const rows = [row({ url: "https://example.com/a", title: "" })];
    expect(buildBacklog(rows, [row({ url: "https://example.com/a", title: "" })], [])[0].lifecycle).toBe("Persistent");
    expect(buildBacklog(rows, [row({ url: "https://example.com/b", title: "" })], [])[0].lifecycle).toBe("New");
  });
});

describe("severityBucket", () => {
  const cases = [
    { impact: "High", priority: 150, want: "critical" },
    { impact: "High", priority: 149, want: "warning" },
    { impact: "Medium", priority: 300, want: "warning" },
    { impact: "Low", priority: 300, want: "opportunity" },
  ];
  for (const c of cases) {
    test(`${c.impact} ${c.priority} → ${c.want}`, () => {
      expect(severityBucket(item({ impact: c.impact, priority: c.priority }))).toBe(c.want);
    });
  }
});

describe("summarizeFix", () => {
  const long = `${"word ".repeat(59)}endings.`; // 303 characters, one sentence
  const cases = [
    { what: "empty", text: "  \n ", want: "" },
    {
      what: "the first two sentences before a section label",
      text: "Root cause is the template. Audit rules flag it. Rationale one. Rationale two. Primary keyword: shoes",
      want: "Root cause is the template. Audit rules flag it.",
    },
    {
      what: "a summary label, in any case, up to the next section label",
      text: "Intro text. SUMMARY:  Fix   the title!  Then check? Third. Evidence: rows",
      want: "Fix the title! Then check?",
    },
    { what: "the Polish summary label", text: "x. Podsumowanie: Popraw tytuł. Sprawdź. Measure: CTR", want: "Popraw tytuł. Sprawdź." },
    { what: "a final run without a stop", text: "One. Two without stop", want: "One. Two without stop" },
  ];
  for (const c of cases) test(c.what, () => expect(summarizeFix(c.text)).toBe(c.want));

  test("a 300-character sentence is cut at a word and ends with an ellipsis", () => {
    const summary = summarizeFix(long);
    expect(summary.length).toBeLessThanOrEqual(218);
    expect(summary.endsWith("…")).toBe(true);
    expect(summary).toMatch(/^(word )+word…$/);
  });
});

describe("issueSlug", () => {
  const cases = [
    { fields: { issueType: "Título vacío!" }, want: "titulo-vacio" },
    { fields: { issueType: "!!! ### ???" }, want: "seo-issue" },
    { fields: { issueType: "", title: "Missing H1 — Home" }, want: "missing-h1-home" },
    { fields: { issueType: "a".repeat(100) }, want: "a".repeat(80) },
  ];
  for (const c of cases) test(JSON.stringify(c.fields), () => expect(issueSlug(item(c.fields))).toBe(c.want));
});

describe("category label and AI mark", () => {
  const cases = [
    { issueClass: "AI · Content gaps", label: "Content gaps", ai: true },
    { issueClass: "Page Titles", label: "Page Titles", ai: false },
    { issueClass: "", label: "SEO", ai: false },
    { issueClass: undefined, label: "SEO", ai: false },
  ];
  for (const c of cases) {
    test(String(c.issueClass), () => {
      expect(issueCategoryLabel({ issueClass: c.issueClass })).toBe(c.label);
      expect(isAiIssue({ issueClass: c.issueClass })).toBe(c.ai);
    });
  }
});

describe("fixExample", () => {
  const cases = [
    { fields: { issueClass: "Structured Data", issueType: "Missing datePublished" }, has: '"datePublished": "2026-08-24"' },
    { fields: { issueClass: "Structured Data", issueType: "Missing image" }, has: '"image": [' },
    { fields: { issueClass: "Structured Data", issueType: "Missing author" }, has: '"@type": "Person"' },
    { fields: { issueClass: "Structured Data", issueType: "Missing url" }, has: '"url": "https://www.example.com/' },
    { fields: { issueClass: "Page Titles", issueType: "Missing title" }, has: "<title>Primary topic – Brand name</title>" },
    { fields: { issueClass: "Meta Description", issueType: "Missing" }, has: '<meta name="description"' },
    { fields: { issueClass: "Canonicals", issueType: "Missing" }, has: '<link rel="canonical"' },
    { fields: { issueClass: "H1", issueType: "Missing H1" }, has: "<h1>Clear primary heading matching the page intent</h1>" },
    { fields: { issueClass: "Response Codes", issueType: "Client error" }, has: "return 301" },
    { fields: { issueClass: "Images", issueType: "Missing alt text" }, has: '<img src="product.jpg"' },
    { fields: { issueClass: "Directives", issueType: "Noindex" }, has: 'content="index,follow"' },
    { fields: { issueClass: "Hreflang", issueType: "Missing return link" }, has: 'hreflang="x-default"' },
  ];
  for (const c of cases) test(`${c.fields.issueClass} / ${c.fields.issueType}`, () => expect(fixExample(item(c.fields))).toContain(c.has));

  test("structured data missing image gives the property, not the image element", () => {
    expect(fixExample(item({ issueClass: "Structured Data", issueType: "Missing image" }))).not.toContain("<img");
  });

  test("anything else gets the before/after template with the detail", () => {
    const text = fixExample(item({ issueClass: "Security", issueType: "Mixed content", detail: "Serve every asset over HTTPS." }));
    expect(text).toBe(
      "Before: the affected template produces “Mixed content”.\n\nAfter: update the shared template using this rule:\nServe every asset over HTTPS.\n\nThen re-crawl the affected URLs and verify that the issue is no longer detected.",
    );
  });
});

describe("fixedSinceBaseline", () => {
  test("entries that affected the baseline and affect no current row", () => {
    const baseline = [row({ url: "https://example.com/a", title: "", h1: "" })];
    const current = [row({ url: "https://example.com/a", h1: "" })];
    expect(fixedSinceBaseline(current, baseline).map((entry) => entry.id)).toEqual(["titles"]);
    expect(fixedSinceBaseline(current, [])).toEqual([]);
  });
});

describe("technicalScore", () => {
  const rows = Array.from({ length: 10 }, (_, i) => row({ url: `https://example.com/${i}` }));
  const cases = [
    { what: "50 occurrences on 10 rows", counts: [30, 20], rows, want: 0 },
    { what: "5 occurrences on 10 rows", counts: [5], rows, want: 90 },
    { what: "more occurrences than the limit stays at 0", counts: [500], rows, want: 0 },
    { what: "no rows", counts: [5], rows: [], want: 0 },
  ];
  for (const c of cases) {
    test(c.what, () => expect(technicalScore(c.counts.map((count) => item({ count })), c.rows)).toBe(c.want));
  }

  test("ignored items do not count", () => {
    expect(technicalScore([item({ count: 5 }), item({ count: 40, status: "ignored" })], rows)).toBe(90);
  });
});
