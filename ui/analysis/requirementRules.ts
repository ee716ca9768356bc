// The twelve search requirements the newest crawl is checked against, in display order. The names
// are the requirement names the core reports; `source` is the public guidance page.
export type RequirementSeverity = "Critical" | "High" | "Medium" | "Opportunity";

export interface RequirementRule {
  name: string;
  severity: RequirementSeverity;
  why: string;
  source: string;
  fix: string;
}

const kSearchCentral = "https://developers.google.com/search/docs";

export const REQUIREMENT_RULES: readonly RequirementRule[] = [
  {
    name: "Successful indexable response",
    severity: "Critical",
    why: "Search engines need a successful, indexable response.",
    source: `${kSearchCentral}/crawling-indexing`,
    fix: "Restore HTTP 200 or remove accidental noindex directives.",
  },
  {
    name: "Canonical consistency",
    severity: "High",
    why: "Canonical signals consolidate duplicate URLs.",
    source: `${kSearchCentral}/crawling-indexing/consolidate-duplicate-urls`,
    fix: "Add one absolute, indexable preferred canonical.",
  },
  {
    name: "Descriptive title",
    severity: "High",
    why: "Titles communicate result purpose.",
    source: `${kSearchCentral}/appearance/title-link`,
    fix: "Write a unique title aligned with primary intent.",
  },
  {
    name: "Primary heading",
    severity: "Medium",
    why: "A visible heading communicates page purpose.",
    source: `${kSearchCentral}/fundamentals/seo-starter-guide`,
    fix: "Add a clear visible H1.",
  },
  {
    name: "Search snippet",
    severity: "Opportunity",
    why: "Descriptions can improve result presentation.",
    source: `${kSearchCentral}/appearance/snippet`,
    fix: "Add a concise, page-specific summary.",
  },
  {
    name: "HTTPS and security",
    severity: "High",
    why: "Secure delivery protects visitors.",
    source: `${kSearchCentral}/advanced/security/https`,
    fix: "Enforce HTTPS and repair reported security delivery issues.",
  },
  {
    name: "Structured data validity",
    severity: "Medium",
    why: "Valid markup enables supported rich results.",
    source: `${kSearchCentral}/appearance/structured-data/intro-structured-data`,
    fix: "Correct JSON-LD and match visible content.",
  },
  {
    name: "Mobile-readable HTML",
    severity: "Medium",
    why: "Mobile-first systems need accessible rendered content.",
    source: `${kSearchCentral}/crawling-indexing/mobile/mobile-sites-mobile-first-indexing`,
    fix: "Repair viewport, language, alt text and accessible names.",
  },
  {
    name: "Valid HTML document structure",
    severity: "Medium",
    why: "Unambiguous document structure helps browsers and crawlers interpret page signals consistently.",
    source: "https://validator.w3.org/",
    fix: "Repair the recorded doctype, encoding, duplicate ID, title or canonical markup issue.",
  },
  {
    name: "Valid AMP baseline",
    severity: "Medium",
    why: "AMP pages must satisfy the AMP document format before they can be served reliably.",
    source: "https://amp.dev/documentation/guides-and-tutorials/learn/spec/amphtml",
    fix: "Repair the AMP runtime, boilerplate, canonical, image or custom-script finding.",
  },
  {
    name: "Editorial language quality",
    severity: "Opportunity",
    why: "Clear, correct copy improves comprehension and perceived content quality.",
    source: `${kSearchCentral}/fundamentals/creating-helpful-content`,
    fix: "Review saved LanguageTool findings; configuration errors must be repaired before treating the page as checked.",
  },
  {
    name: "Reasonable crawl depth",
    severity: "Opportunity",
    why: "Important pages need clear internal paths.",
    source: `${kSearchCentral}/crawling-indexing/links-crawlable`,
    fix: "Link important pages contextually from relevant hubs.",
  },
];
