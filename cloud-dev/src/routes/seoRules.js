// The audit rules the stand-in serves and its evaluation of them over the pages a client sends.
// The list holds what a real rule list holds besides the executable local rules: one rule that
// only the service runs and one without a detector, which the client's own filter must drop.

export const kMaxEvaluationPages = 300;

const html = ["html"];

export const SEO_RULES = [
  {
    code: "TITLE_MISSING",
    name: "Page title is missing",
    severity: "high",
    confidence: "high",
    recommendation: "Write a unique, descriptive <title> for every indexable page.",
    impact: "Search engines generate a result link from other text, which lowers click-through.",
    executionMode: "local",
    status: "executable",
    detectorId: "title-presence",
    applicablePageTypes: html,
    condition: { field: "title", operator: "is_empty" },
    fixPattern: { validation: ["Every indexable page has one non-empty <title>.", "Titles are unique across the site."] },
  },
  {
    code: "META_DESCRIPTION_MISSING",
    name: "Meta description is missing",
    severity: "medium",
    confidence: "high",
    recommendation: "Add a page-specific meta description of one or two sentences.",
    impact: "Result snippets fall back to page text that may not sell the page.",
    executionMode: "local",
    status: "executable",
    detectorId: "meta-description-presence",
    applicablePageTypes: html,
    condition: { field: "meta_description", operator: "is_empty" },
    fixPattern: { validation: [] },
  },
  {
    code: "THIN_CONTENT",
    name: "Thin content (1 to 299 words)",
    severity: "medium",
    confidence: "medium",
    recommendation: "Expand the page with content that answers the query it targets, or merge it into a stronger page.",
    impact: "Pages with little main content rarely rank and dilute the site's quality signals.",
    executionMode: "local",
    status: "executable",
    detectorId: "word-count-range",
    applicablePageTypes: html,
    condition: { field: "word_count", operator: "between", value: "1,299" },
    fixPattern: { validation: ["The main content holds at least 300 words."] },
  },
  {
    code: "CANONICAL_MULTIPLE",
    name: "Canonical names more than one URL",
    severity: "critical",
    confidence: "high",
    recommendation: "Declare exactly one absolute canonical URL per page.",
    impact: "Conflicting canonicals are ignored, so duplicates are not consolidated.",
    executionMode: "local",
    status: "executable",
    detectorId: "canonical-count",
    applicablePageTypes: html,
    condition: { field: "canonical", operator: "count_gt", value: 1 },
    fixPattern: { validation: ["The page head holds a single rel=canonical link."] },
  },
  {
    code: "ORPHAN_PAGE",
    name: "Page has no internal inlinks",
    severity: "low",
    confidence: "medium",
    recommendation: "Link the page from a relevant hub or navigation page.",
    impact: "Crawlers find and value pages through internal links; orphans are crawled rarely.",
    executionMode: "local",
    status: "executable",
    detectorId: "internal-inlinks",
    applicablePageTypes: ["all"],
    condition: { field: "internal_inlinks", operator: "less_than", value: 1 },
    fixPattern: { validation: ["At least one crawlable internal link points at the page."] },
  },
  {
    code: "STRUCTURED_DATA_ABSENT",
    name: "No structured data",
    severity: "medium",
    confidence: "medium",
    recommendation: "Add JSON-LD that describes the page's main entity.",
    impact: "Pages without structured data are not eligible for rich results.",
    executionMode: "remote",
    status: "executable",
    detectorId: "structured-data-presence",
    applicablePageTypes: html,
    condition: { field: "structured_data_count", operator: "less_than", value: 1 },
    fixPattern: { validation: ["The Rich Results Test reports at least one valid item."] },
  },
  {
    code: "H1_MISSING_DRAFT",
    name: "Primary heading is missing",
    severity: "medium",
    confidence: "high",
    recommendation: "Add one visible H1 that states the page's topic.",
    impact: "A missing heading weakens the page's topical signal.",
    executionMode: "local",
    status: "executable",
    applicablePageTypes: html,
    condition: { field: "h1", operator: "is_empty" },
    fixPattern: { validation: [] },
  },
];

const normal = (value) => (value === null || value === undefined ? "" : String(value).trim().toLowerCase());
const number = (value) => (Number.isNaN(Number(value)) ? 0 : Number(value));
const count = (value) =>
  Array.isArray(value) ? value.length : typeof value === "string" ? (value.trim() === "" ? 0 : value.split(",").length) : number(value);

// The operators the rules above use.
function matches({ field, operator, value }, facts) {
  const present = Object.prototype.hasOwnProperty.call(facts ?? {}, field);
  const fact = present ? facts[field] : undefined;
  if (operator === "is_empty") return !present || normal(fact) === "";
  if (!present) return false;
  if (operator === "less_than") return number(fact) < number(value);
  if (operator === "count_gt") return count(fact) > number(value);
  if (operator === "between") {
    const [low, high] = String(value).split(",").map(Number);
    return number(fact) >= low && number(fact) <= high;
  }
  return false;
}

function applies(rule, page) {
  return (rule.applicablePageTypes ?? html).some((type) => type === "all" || type === page?.pageType);
}

// Every rule with a detector over the pages: one finding per rule that affects a page.
export function evaluateRules(pages) {
  return SEO_RULES.filter((rule) => rule.detectorId && rule.status === "executable").flatMap((rule) => {
    const affectedUrls = pages.filter((page) => applies(rule, page) && matches(rule.condition, page?.facts)).map((page) => page.url);
    if (affectedUrls.length === 0) return [];
    const { code, name, severity, recommendation, impact, fixPattern } = rule;
    return [{ code, name, severity, recommendation, impact, fixPattern, affectedUrls }];
  });
}

// The audit rules and their evaluation over a batch of crawled pages.
export function seoRuleRoutes({ authed, HttpFailure }) {
  let evaluationCount = 0;
  return [
    // The whole list, whatever the query asks: the client keeps only what it can run itself.
    ["GET", /^\/seo\/rules$/, authed(() => ({ rules: SEO_RULES }))],
    [
      "POST",
      /^\/seo\/evaluations$/,
      authed(({ body }) => {
        if (!Array.isArray(body.pages)) throw new HttpFailure(400, "pages must be a list");
        if (body.pages.length > kMaxEvaluationPages) {
          throw new HttpFailure(400, `At most ${kMaxEvaluationPages} pages can be evaluated at once`);
        }
        evaluationCount += 1;
        return { evaluationId: `eval-${evaluationCount}`, projectId: body.projectId, findings: evaluateRules(body.pages) };
      }),
    ],
  ];
}
