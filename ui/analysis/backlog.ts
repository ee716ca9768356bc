// The issue backlog: the newest crawl's stored issue groups, or, when the core has none for the
// rows shown (a live crawl, an older crawl), groups built here from the rows' issue maps or from
// a fixed catalogue of seven checks. Also the texts derived from one item: the severity bucket, a
// short fix summary, a file-name slug, the category label and an implementation example.
// Pure functions: no commands, no state.
import type { CrawlRow } from "../crawl/api";

export type Level = "High" | "Medium" | "Low";

// One backlog item: a stored issue group as the core lists it, or one built here.
export interface BacklogItem {
  id: string;
  title: string;
  detail: string;
  impact: string;
  confidence: string;
  effort: string;
  count: number;
  urls: string[];
  priority: number;
  lifecycle: string;
  issueClass?: string;
  issueType?: string;
  fixability?: string;
  // Only stored groups carry it; missing counts as "active".
  status?: string;
}

export type SeverityBucket = "critical" | "warning" | "opportunity";

export interface CatalogueEntry {
  id: string;
  title: string;
  detail: string;
  impact: Level;
  confidence: Level;
  effort: Level;
  affects: (row: CrawlRow) => boolean;
}

const isHtml = (row: CrawlRow) => (row.contentType ?? "").includes("text/html");
const blank = (text: string | undefined | null) => (text ?? "").trim() === "";
const outside = (text: string | undefined | null, min: number, max: number) =>
  blank(text) || (text as string).length < min || (text as string).length > max;

export const RECOMMENDATION_CATALOGUE: readonly CatalogueEntry[] = [
  {
    id: "responses",
    title: "Fix non-success response codes",
    detail: "Repair broken responses and replace internal links to redirected URLs.",
    impact: "High",
    confidence: "High",
    effort: "Medium",
    affects: (row) => row.status < 200 || row.status >= 300,
  },
  {
    id: "h1",
    title: "Add missing H1 headings",
    detail: "Add one clear primary heading aligned with page intent.",
    impact: "High",
    confidence: "High",
    effort: "Low",
    affects: (row) => isHtml(row) && blank(row.h1),
  },
  {
    id: "titles",
    title: "Improve page titles",
    detail: "Create unique, descriptive titles with an accurate search promise.",
    impact: "High",
    confidence: "High",
    effort: "Low",
    affects: (row) => isHtml(row) && outside(row.title, 30, 60),
  },
  {
    id: "descriptions",
    title: "Improve search snippets",
    detail: "Write page-specific descriptions for weak or missing snippets.",
    impact: "Medium",
    confidence: "Medium",
    effort: "Low",
    affects: (row) => isHtml(row) && outside(row.description, 70, 160),
  },
  {
    id: "canonicals",
    title: "Resolve canonical gaps",
    detail: "Add a consistent preferred canonical to eligible HTML pages.",
    impact: "High",
    confidence: "High",
    effort: "Medium",
    affects: (row) => isHtml(row) && blank(row.canonical),
  },
  {
    id: "thin",
    title: "Review thin pages",
    detail: "Consolidate, improve or remove pages that do not satisfy a distinct intent.",
    impact: "Medium",
    confidence: "Medium",
    effort: "High",
    affects: (row) => isHtml(row) && (row.wordCount ?? 0) < 200,
  },
  {
    id: "depth",
    title: "Reduce crawl depth",
    detail: "Add contextual links to important pages deeper than three clicks.",
    impact: "Medium",
    confidence: "Medium",
    effort: "Medium",
    affects: (row) => (row.depth ?? 0) > 3,
  },
];

const kTabDetail: Record<string, string> = {
  "Response Codes":
    "Restore the URL, redirect it to the closest relevant page, and update every internal link pointing to the failing address.",
  "Page Titles":
    "Create a unique title that accurately describes the page intent, keeps the primary topic prominent, and avoids boilerplate duplication.",
  "Meta Description":
    "Write a page-specific search snippet that summarizes the answer and gives the user a concrete reason to click.",
  H1: "Add one visible primary heading aligned with the page title and the dominant search intent.",
  H2: "Add descriptive section headings that expose the page structure and important subtopics.",
  Content: "Add verifiable, page-specific value or consolidate the URL when it does not satisfy a distinct intent.",
  Canonicals: "Set a single absolute canonical to the preferred indexable URL and keep internal links consistent with it.",
  Directives:
    "Verify that robots directives match the intended indexation state and remove conflicting meta or HTTP directives.",
  Hreflang:
    "Repair language-region references, add a self-reference and x-default where appropriate, and ensure reciprocal URLs return 200.",
  "Structured Data":
    "Add or repair JSON-LD using properties supported for the page type, then validate it against Google requirements.",
  Security: "Correct the reported transport or browser security weakness at the server/template level.",
  Delivery: "Reduce response latency or payload size using caching, compression, optimized assets and backend profiling.",
  Accessibility: "Fix the reported accessibility rule in the shared component first, then verify representative pages.",
  "HTML Validation": "Correct invalid markup in the responsible template or component and re-run validation.",
  AMP: "Repair the reported AMP constraint or remove AMP references when the variant is no longer maintained.",
  "Spelling & Grammar": "Review the detected language finding in context and correct the source content when confirmed.",
  JavaScript: "Resolve the runtime error in the responsible bundle or component and test the rendered crawl again.",
  Limits: "Adjust crawl configuration or reduce the page-level crawl trap identified by the limit warning.",
  Images: "Add meaningful alternative text for informative images; keep decorative images explicitly empty.",
  Links:
    "Add relevant contextual internal links from crawlable pages and make important URLs reachable through the site hierarchy.",
};

const kHighImpactTabs = ["Response Codes", "Canonicals", "Directives", "Security"];
const kMediumImpactTabs = ["Page Titles", "H1", "Content", "Structured Data", "Links"];
const kManualTabs = ["Response Codes", "Security", "Delivery", "JavaScript", "Accessibility"];
const kAutomatableTabs = ["Page Titles", "Meta Description", "H1", "H2", "Canonicals", "Structured Data"];

export interface IssueGuidance {
  detail: string;
  impact: Level;
  effort: Level;
  fixability: "Manual" | "Automatable" | "Assisted";
}

export function issueGuidance(tab: string, issue: string): IssueGuidance {
  const detail =
    kTabDetail[tab] ?? `Review ${issue.toLowerCase()} evidence and correct the source template or page.`;
  const impact: Level = kHighImpactTabs.includes(tab) ? "High" : kMediumImpactTabs.includes(tab) ? "Medium" : "Low";
  if (kManualTabs.includes(tab)) return { detail, impact, effort: "High", fixability: "Manual" };
  if (kAutomatableTabs.includes(tab)) return { detail, impact, effort: "Low", fixability: "Automatable" };
  return { detail, impact, effort: "Medium", fixability: "Assisted" };
}

const kImpactWeight: Record<string, number> = { High: 3, Medium: 2, Low: 1 };
const kEffortWeight: Record<string, number> = { Low: 1, Medium: 2, High: 3 };

function priorityOf(impact: string, effort: string, confidenceWeight = 1): number {
  return Math.round((100 * (kImpactWeight[impact] ?? 1) * confidenceWeight) / (kEffortWeight[effort] ?? 2));
}

// Stable: equal items keep their order.
function byPriority(items: BacklogItem[], thenByCount: boolean): BacklogItem[] {
  return items
    .map((item, index) => ({ item, index }))
    .sort(
      (a, b) =>
        b.item.priority - a.item.priority || (thenByCount ? b.item.count - a.item.count : 0) || a.index - b.index,
    )
    .map((entry) => entry.item);
}

function rowIssueKeys(row: CrawlRow): string[] {
  const keys: string[] = [];
  for (const [tab, labels] of Object.entries(row.issues ?? {})) {
    if (tab === "Issue Pages" || !Array.isArray(labels)) continue;
    for (const label of labels) keys.push(`${tab}::${label}`);
  }
  return keys;
}

const hasRowIssues = (rows: CrawlRow[]) =>
  rows.some((row) => Object.keys(row.issues ?? {}).some((tab) => tab !== "Issue Pages"));

function backlogFromRowIssues(rows: CrawlRow[], baseline: CrawlRow[]): BacklogItem[] {
  const known = new Set(baseline.flatMap(rowIssueKeys));
  const items = new Map<string, BacklogItem>();
  for (const row of rows) {
    for (const key of rowIssueKeys(row)) {
      let item = items.get(key);
      if (!item) {
        const at = key.indexOf("::");
        const tab = key.slice(0, at);
        const issue = key.slice(at + 2);
        const guidance = issueGuidance(tab, issue);
        item = {
          id: key,
          title: issue,
          issueType: issue,
          issueClass: tab,
          detail: guidance.detail,
          impact: guidance.impact,
          effort: guidance.effort,
          fixability: guidance.fixability,
          confidence: "High",
          count: 0,
          urls: [],
          priority: priorityOf(guidance.impact, guidance.effort),
          lifecycle: known.has(key) ? "Persistent" : "New",
        };
        items.set(key, item);
      }
      item.urls.push(row.url);
      item.count += 1;
    }
  }
  return byPriority([...items.values()], true);
}

function backlogFromCatalogue(rows: CrawlRow[], baseline: CrawlRow[]): BacklogItem[] {
  const items: BacklogItem[] = [];
  for (const entry of RECOMMENDATION_CATALOGUE) {
    const urls = rows.filter(entry.affects).map((row) => row.url);
    if (urls.length === 0) continue;
    const before = new Set(baseline.filter(entry.affects).map((row) => row.url));
    items.push({
      id: entry.id,
      title: entry.title,
      detail: entry.detail,
      impact: entry.impact,
      confidence: entry.confidence,
      effort: entry.effort,
      count: urls.length,
      urls,
      priority: priorityOf(entry.impact, entry.effort, entry.confidence === "High" ? 1 : 0.7),
      lifecycle: urls.some((url) => before.has(url)) ? "Persistent" : "New",
    });
  }
  return byPriority(items, false);
}

export function buildBacklog(rows: CrawlRow[], baseline: CrawlRow[], stored: BacklogItem[] | null | undefined): BacklogItem[] {
  if (stored && stored.length > 0) return stored;
  if (hasRowIssues(rows)) return backlogFromRowIssues(rows, baseline);
  return backlogFromCatalogue(rows, baseline);
}

export function severityBucket(item: BacklogItem): SeverityBucket {
  if (item.impact === "High" && item.priority >= 150) return "critical";
  if (item.impact === "Low") return "opportunity";
  return "warning";
}

const kSectionLabel = / (?:primary keyword|related|questions|sections|internal links|acceptance|measure|evidence):/i;
const kSummaryLabel = /(?:^| )(?:summary|podsumowanie):/i;
const kSummaryLimit = 220;
const kSummaryCut = 217;

export function summarizeFix(text: string): string {
  const clean = (text ?? "").replace(/\s+/g, " ").trim();
  if (clean === "") return "";
  let part: string;
  const summary = kSummaryLabel.exec(clean);
  if (summary) {
    const rest = clean.slice(summary.index + summary[0].length);
    const end = kSectionLabel.exec(rest);
    part = end ? rest.slice(0, end.index) : rest;
  } else {
    const end = kSectionLabel.exec(clean);
    part = end ? clean.slice(0, end.index) : clean;
  }
  const sentences = (part.match(/[^.!?]*[.!?]+|[^.!?]+$/g) ?? []).map((s) => s.trim()).filter((s) => s !== "");
  const result = sentences.slice(0, 2).join(" ");
  if (result.length <= kSummaryLimit) return result;
  let cut = result.slice(0, kSummaryCut);
  if (result[kSummaryCut] !== " ") {
    const shorter = cut.replace(/\S+$/, "");
    if (shorter.trim() !== "") cut = shorter;
  }
  return `${cut.trimEnd()}…`;
}

export function issueSlug(item: Pick<BacklogItem, "issueType" | "title">): string {
  const source = item.issueType || item.title || "";
  const slug = source
    .toLowerCase()
    .normalize("NFKD")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 80);
  return slug === "" ? "seo-issue" : slug;
}

const kAiPrefix = "AI · ";

export function isAiIssue(item: Pick<BacklogItem, "issueClass">): boolean {
  return (item.issueClass ?? "").startsWith(kAiPrefix);
}

export function issueCategoryLabel(item: Pick<BacklogItem, "issueClass">): string {
  const label = item.issueClass || "SEO";
  return label.startsWith(kAiPrefix) ? label.slice(kAiPrefix.length) : label;
}

// "{class}: {type}", or the type (or title) alone without a class.
export function issueLabel(item: BacklogItem): string {
  const name = item.issueType || item.title;
  return item.issueClass ? `${item.issueClass}: ${name}` : name;
}

const kExamples: { test: (text: string) => boolean; example: (item: BacklogItem) => string }[] = [
  {
    test: (t) => t.includes("datepublished"),
    example: () =>
      [
        '<script type="application/ld+json">',
        "{",
        '  "@context": "https://schema.org",',
        '  "@type": "Article",',
        '  "headline": "Example article title",',
        '  "datePublished": "2026-08-24"',
        "}",
        "</script>",
      ].join("\n"),
  },
  {
    test: (t) => t.includes("structured") && t.includes("image"),
    example: () => '"image": [\n  "https://www.example.com/images/example-image.jpg"\n]',
  },
  {
    test: (t) => t.includes("structured") && t.includes("author"),
    example: () =>
      '"author": {\n  "@type": "Person",\n  "name": "Author name",\n  "url": "https://www.example.com/authors/author-name"\n}',
  },
  {
    test: (t) => t.includes("structured") && t.includes("url"),
    example: () => '"url": "https://www.example.com/example-page"',
  },
  {
    test: (t) => t.includes("title"),
    example: () =>
      "<title>Primary topic – Brand name</title>\n<!-- Keep it unique, descriptive and usually within about 30–60 characters. -->",
  },
  {
    test: (t) => t.includes("meta description"),
    example: () =>
      '<meta name="description" content="A concise, page-specific summary explaining what the visitor will find and why it is useful.">',
  },
  {
    test: (t) => t.includes("canonical"),
    example: () => '<link rel="canonical" href="https://www.example.com/preferred-page">',
  },
  { test: (t) => t.includes("h1"), example: () => "<h1>Clear primary heading matching the page intent</h1>" },
  { test: (t) => t.includes("h2"), example: () => "<h2>Descriptive heading for this section</h2>" },
  {
    test: (t) => t.includes("response"),
    example: () =>
      "# Redirect an obsolete URL to its closest relevant replacement\nlocation = /old-url {\n  return 301 https://www.example.com/new-url;\n}",
  },
  {
    test: (t) => t.includes("image") || t.includes("alt"),
    example: () => '<img src="product.jpg" alt="Concise description of the informative image">',
  },
  {
    test: (t) => t.includes("directive") || t.includes("noindex"),
    example: () =>
      '<meta name="robots" content="index,follow">\n<!-- Use only when this matches the intended indexation state. -->',
  },
  {
    test: (t) => t.includes("hreflang"),
    example: () =>
      [
        '<link rel="alternate" hreflang="en" href="https://www.example.com/en/page">',
        '<link rel="alternate" hreflang="pl" href="https://www.example.com/pl/page">',
        '<link rel="alternate" hreflang="x-default" href="https://www.example.com/page">',
      ].join("\n"),
  },
];

export function fixExample(item: BacklogItem): string {
  const issue = item.issueType || item.title;
  const text = `${item.issueClass ?? ""} ${issue}`.toLowerCase();
  const rule = kExamples.find((candidate) => candidate.test(text));
  if (rule) return rule.example(item);
  return [
    `Before: the affected template produces “${issue}”.`,
    `After: update the shared template using this rule:\n${item.detail}`,
    "Then re-crawl the affected URLs and verify that the issue is no longer detected.",
  ].join("\n\n");
}

export function fixedSinceBaseline(rows: CrawlRow[], baseline: CrawlRow[]): CatalogueEntry[] {
  return RECOMMENDATION_CATALOGUE.filter((entry) => baseline.some(entry.affects) && !rows.some(entry.affects));
}

export const isIgnored = (item: BacklogItem) => item.status === "ignored";

export function technicalScore(backlog: BacklogItem[], rows: CrawlRow[]): number {
  if (rows.length === 0) return 0;
  const occurrences = backlog.filter((item) => !isIgnored(item)).reduce((sum, item) => sum + item.count, 0);
  return Math.max(0, Math.round(100 - (100 * occurrences) / (5 * rows.length)));
}
