// The writing desk's pure logic: the eight publishing gates that judge the editor's text, the site
// inventory and closest existing page drawn from the latest crawl, and the context and repair
// instruction handed to the text generator.
import { topicWords } from "../strategy/siteStrategy";

export const SEARCH_INTENTS = ["Informational", "Commercial", "Transactional", "Tool", "Local"] as const;

export interface QualityGate {
  name: string;
  pass: boolean;
  detail: string;
  fix: string;
}

// The fields of a crawl row the desk reads.
export interface InventoryRow {
  url: string;
  title?: string;
  h1?: string;
  wordCount?: number;
}

export interface ClosestPage {
  url: string;
  score: number;
}

export interface GateInput {
  topic: string;
  intent: string;
  uniqueValue: string;
  sources: string;
  draft: string;
  closest: ClosestPage | null;
}

const kInventoryRows = 500;
const kClosestDraftChars = 4000;
const kCannibalizationScore = 0.7;
const kReadableWords = 250;

const kSourceUrl = /https?:\/\//i;
const kPercentClaim = /\b\d+(?:[.,]\d+)?%/;
const kLongNumber = /\b\d{4,}\b/;
const kMarkdownHeading = /^#{1,3}\s/m;
const kHtmlHeading = /<h[1-3](?:\s[^>]*)?>/i;
const kFaqMark = /\bfaq\b|frequently asked|people also ask/i;
const kSchemaMark = /schema\.org|application\/ld\+json|"@context"/i;

export const kBriefPreamble =
  "Create a research-led brief with intent, audience, evidence requirements, unique value, internal links, risks and explicit quality gates.";
export const kMetaTask = "meta title, meta description, FAQ and valid JSON-LD schema.org markup";
export const kLinksTask =
  "internal linking plan using only supplied inventory URLs; one link per target with natural varied anchors";
export const kRepairTask = "repair the draft and return the complete improved document";

export function wordCount(text: string): number {
  return text.split(/\s+/).filter((piece) => piece !== "").length;
}

// Shared words over the size of the smaller word set, so a page whose title and H1 words all
// occur in the other text scores 1.
export function topicOverlap(a: string, b: string): number {
  const left = new Set(topicWords(a));
  const right = new Set(topicWords(b));
  let shared = 0;
  for (const word of left) if (right.has(word)) shared += 1;
  return shared / Math.max(1, Math.min(left.size, right.size));
}

export function siteInventory(rows: InventoryRow[]): string {
  return rows
    .slice(0, kInventoryRows)
    .map((row) => `${row.url} | ${row.title ?? ""} | H1: ${row.h1 ?? ""} | words: ${row.wordCount ?? 0}`)
    .join("\n");
}

// The crawled page most like the topic and the start of the draft; the earliest wins a tie.
export function closestPage(rows: InventoryRow[], topic: string, draft: string): ClosestPage | null {
  const text = `${topic} ${draft.slice(0, kClosestDraftChars)}`;
  let best: ClosestPage | null = null;
  for (const row of rows) {
    const score = topicOverlap(text, `${row.title ?? ""} ${row.h1 ?? ""}`);
    if (!best || score > best.score) best = { url: row.url, score };
  }
  return best;
}

export function qualityGates({ topic, intent, uniqueValue, sources, draft, closest }: GateInput): QualityGate[] {
  const d = draft.trim();
  const lower = d.toLowerCase();
  const words = wordCount(d);
  const hasSource = kSourceUrl.test(sources) || kSourceUrl.test(d);
  const hasNumericClaim = kPercentClaim.test(d) || kLongNumber.test(d);
  const hasHeadings = kMarkdownHeading.test(d) || kHtmlHeading.test(d);
  const topicText = topic.trim();
  const topicWord = topicText.toLowerCase().split(/\s+/)[0] ?? "";
  const value = uniqueValue.trim();
  const valueWord = value.toLowerCase().split(/\s+/)[0] ?? "";
  return [
    {
      name: "Search intent",
      pass: topicText.length > 2 && lower.includes(topicWord),
      detail: `Target: ${intent}`,
      fix: `Rewrite the opening and structure to directly satisfy ${intent.toLowerCase()} intent for “${topic}”.`,
    },
    {
      name: "Evidence and sources",
      pass: hasSource,
      detail: hasSource ? "At least one source URL found" : "No source URL found",
      fix: "Add a Sources section using only supplied primary source URLs; mark unsupported claims for verification.",
    },
    {
      name: "Statistics verification",
      pass: !hasNumericClaim || hasSource,
      detail: hasNumericClaim ? "Numeric claims detected" : "No unverifiable numeric claims detected",
      fix: "Audit every statistic and date. Remove or qualify any number without a primary source URL.",
    },
    {
      name: "Original site value",
      pass: value.length >= 30 && lower.includes(valueWord),
      detail: value !== "" ? "Project-specific value supplied" : "Proprietary evidence missing",
      fix: `Add this project-specific value concretely: ${value || "first-party data, tests, expert experience or original examples"}.`,
    },
    {
      name: "Cannibalization",
      pass: !closest || closest.score < kCannibalizationScore,
      detail: closest ? `${Math.round(closest.score * 100)}% overlap: ${closest.url}` : "No crawl inventory",
      fix: closest
        ? `Differentiate from ${closest.url}, target a separate intent, or consolidate instead of publishing.`
        : "Compare the draft with a crawl before publishing.",
    },
    {
      name: "Readable structure",
      pass: hasHeadings && words >= kReadableWords,
      detail: `${words} words; headings ${hasHeadings ? "found" : "missing"}`,
      fix: "Add an answer-first introduction and logical H1/H2/H3 structure; expand only with useful evidence.",
    },
    {
      name: "FAQ coverage",
      pass: kFaqMark.test(d),
      detail: kFaqMark.test(d) ? "FAQ found" : "FAQ missing",
      fix: "Add concise, non-duplicative answers to real related questions.",
    },
    {
      name: "Structured data",
      pass: kSchemaMark.test(d),
      detail: kSchemaMark.test(d) ? "Schema found" : "Schema missing",
      fix: "Generate valid JSON-LD only for content visibly present on the page.",
    },
  ];
}

export interface ContextInput {
  draft: string;
  intent: string;
  uniqueValue: string;
  sources: string;
  inventory: string;
}

// What the generator is given: the draft and the evidence, parts joined by a blank line.
export function generationContext(task: string, input: ContextInput, extra?: string): string {
  const parts = [
    input.draft.trim() === "" ? null : input.draft,
    `Search intent: ${input.intent}`,
    `Required unique value: ${input.uniqueValue}`,
    `Primary sources:\n${input.sources}`,
    input.inventory === "" ? null : `Existing site inventory:\n${input.inventory}`,
    extra ?? null,
  ].filter((part): part is string => part !== null);
  const context = parts.join("\n\n");
  return task === "brief" ? `${kBriefPreamble}\n${context}` : context;
}

// The extra instruction of a repair: each failing gate's fix, in gate order.
export function repairInstruction(gates: QualityGate[]): string {
  const lines = gates.filter((gate) => !gate.pass).map((gate) => `- ${gate.name}: ${gate.fix}`);
  return `Mandatory failed-gate fixes:\n${lines.join("\n")}\nDo not invent citations, statistics or first-party evidence.`;
}

export interface SavedDocument {
  id: string | number;
  body?: string;
}

// A saved document may go to the CMS only while it is the one open in the editor, unchanged, and
// every gate passes, so that the gates have judged exactly the text that is sent.
export function publishable(doc: SavedDocument, openId: string | number | null, draft: string, gates: QualityGate[]): boolean {
  return openId !== null && String(doc.id) === String(openId) && (doc.body ?? "") === draft && gates.every((gate) => gate.pass);
}

export interface DeskDraft {
  draft: string;
  stage: string;
  message: string;
}

// A finished generation: its text replaces the draft and its task becomes the stage.
export function afterGeneration(task: string, content: string): DeskDraft {
  return { draft: content, stage: task, message: `${task} generated from supplied evidence.` };
}

// The body of "Save version": the service numbers the versions, so none is sent.
export function versionBody(projectId: string, topic: string, stage: string, draft: string) {
  const id = projectId === "" ? null : Number(projectId);
  return { projectId: Number.isNaN(id) ? null : id, title: topic, stage, body: draft, prompt: `${stage}: ${topic}` };
}
