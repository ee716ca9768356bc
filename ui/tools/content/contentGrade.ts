// The live grade of a draft: a benchmark measured from the top search results' pages, the
// project's brand voice profile and the nine checks that make the score.

export interface BrandVoiceProfile {
  projectId: number;
  tone: string;
  audience: string;
  requiredTerms: string;
  forbiddenClaims: string;
  examples: string;
  // Fields the service adds are kept and sent back on saving.
  [key: string]: unknown;
}

export const DEFAULT_BRAND_VOICE: BrandVoiceProfile = {
  projectId: 0,
  tone: "Clear, evidence-first and technically precise",
  audience: "",
  requiredTerms: "",
  forbiddenClaims: "guaranteed rankings, fabricated statistics",
  examples: "",
};

// The stored profile laid over the form; the project id is the selected one, as a number.
export function mergeProfile(form: BrandVoiceProfile, reply: unknown, projectId: string): BrandVoiceProfile {
  const stored = reply && typeof reply === "object" && !Array.isArray(reply) ? (reply as Record<string, unknown>) : {};
  return { ...form, ...stored, projectId: Number(projectId) } as BrandVoiceProfile;
}

export interface PageMeasure {
  words: number;
  headings: number;
  terms: string[];
}

export interface CompetitorBenchmark {
  pages: number;
  avgWords: number;
  avgHeadings: number;
  terms: string[];
}

export interface GradeCheck {
  name: string;
  pass: boolean;
  detail?: string;
}

export interface Grade {
  words: number;
  headings: number;
  checks: GradeCheck[];
  score: number;
  similarity: number | null;
  covered: string[];
  missing: string[];
}

const kLetterWord = /[a-ząćęłńóśźż]{3,}/g;
const kTermStrip = /[^a-z0-9ąćęłńóśźż-]/g;
const kPageTerms = 30;
const kBenchmarkTerms = 30;
const kOpeningChars = 500;
const kStyleFloor = 55;

export function splitTerms(text: string): string[] {
  return text
    .split(/[\n,;]/)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "");
}

export interface StyleStats {
  vocabulary: Set<string>;
  sentenceLength: number;
  wordLength: number;
}

export function styleStats(text: string): StyleStats {
  const sentences = text.split(/[.!?]+/).filter((piece) => piece.trim() !== "").length;
  const words = text.toLowerCase().match(kLetterWord) ?? [];
  const letters = words.reduce((sum, word) => sum + word.length, 0);
  return {
    vocabulary: new Set(words),
    sentenceLength: words.length / Math.max(1, sentences),
    wordLength: letters / Math.max(1, words.length),
  };
}

// How closely the draft's style follows the approved examples, 0..100; the examples are the
// reference, so differences are relative to their own lengths. None without both texts.
export function brandVoiceMatch(draft: string, examples: string): number | null {
  if (draft.trim() === "" || examples.trim() === "") return null;
  const d = styleStats(draft);
  const e = styleStats(examples);
  let shared = 0;
  for (const word of d.vocabulary) if (e.vocabulary.has(word)) shared += 1;
  const union = new Set([...d.vocabulary, ...e.vocabulary]).size;
  const u = shared / Math.max(1, union);
  const h = 1 - Math.min(1, Math.abs(d.sentenceLength - e.sentenceLength) / Math.max(1, e.sentenceLength));
  const c = 1 - Math.min(1, Math.abs(d.wordLength - e.wordLength) / Math.max(1, e.wordLength));
  return Math.round(100 * (0.35 * u + 0.45 * h + 0.2 * c));
}

// Counts sorted highest first; a stable sort keeps ties in order of first occurrence.
function mostFrequent(counts: Map<string, number>, limit: number): string[] {
  return [...counts.entries()]
    .sort((a, b) => b[1] - a[1])
    .slice(0, limit)
    .map(([term]) => term);
}

// Measures one result page. The source is parsed into a detached document, so nothing in it is
// loaded, run or shown; script and style text under the body counts as text.
export function measurePage(html: string): PageMeasure {
  const doc = new DOMParser().parseFromString(html, "text/html");
  const text = doc.body?.textContent ?? "";
  const words = text.split(/\s+/).filter((piece) => piece !== "");
  const counts = new Map<string, number>();
  for (const word of words) {
    const term = word.toLowerCase().replace(kTermStrip, "");
    if (term.length > 5) counts.set(term, (counts.get(term) ?? 0) + 1);
  }
  return { words: words.length, headings: doc.querySelectorAll("h1, h2, h3").length, terms: mostFrequent(counts, kPageTerms) };
}

// A term belongs to the benchmark when at least max(2, 30% of the pages) have it among their top
// terms.
export function buildBenchmark(pages: PageMeasure[]): CompetitorBenchmark {
  const n = pages.length;
  const counts = new Map<string, number>();
  for (const page of pages) for (const term of new Set(page.terms)) counts.set(term, (counts.get(term) ?? 0) + 1);
  const floor = Math.max(2, Math.ceil(0.3 * n));
  const widespread = new Map([...counts].filter(([, count]) => count >= floor));
  return {
    pages: n,
    avgWords: Math.round(pages.reduce((sum, page) => sum + page.words, 0) / Math.max(1, n)),
    avgHeadings: Math.round(pages.reduce((sum, page) => sum + page.headings, 0) / Math.max(1, n)),
    terms: mostFrequent(widespread, kBenchmarkTerms),
  };
}

export interface GradeInput {
  draft: string;
  query: string;
  benchmark: CompetitorBenchmark | null;
  profile: Pick<BrandVoiceProfile, "requiredTerms" | "forbiddenClaims" | "examples">;
}

export function gradeDraft({ draft, query, benchmark, profile }: GradeInput): Grade {
  const lower = draft.toLowerCase();
  const words = draft.split(/\s+/).filter((piece) => piece !== "").length;
  const headings = draft.split("\n").filter((line) => /^#{1,3}\s/.test(line)).length;
  const similarity = brandVoiceMatch(draft, profile.examples);
  const terms = benchmark?.terms ?? [];
  const covered = terms.filter((term) => lower.includes(term));
  const missing = terms.filter((term) => !lower.includes(term));
  const queryText = query.trim();
  const queryWord = (queryText.split(" ")[0] ?? "").toLowerCase();
  const required = splitTerms(profile.requiredTerms).map((term) => term.toLowerCase());
  const forbidden = splitTerms(profile.forbiddenClaims).map((term) => term.toLowerCase());
  const firstParagraph = draft.split("\n\n")[0] ?? "";
  const openingPieces = firstParagraph.split(/\s+/).length;
  const checks: GradeCheck[] = [
    { name: "Intent in opening", pass: queryText !== "" && draft.slice(0, kOpeningChars).toLowerCase().includes(queryWord) },
    { name: "Competitor-supported depth", pass: !benchmark || words >= 0.7 * benchmark.avgWords },
    { name: "Useful heading structure", pass: !benchmark || headings >= Math.max(2, 0.6 * benchmark.avgHeadings) },
    { name: "Semantic coverage", pass: !benchmark || covered.length >= Math.min(8, 0.4 * terms.length) },
    { name: "Required brand terminology", pass: required.every((term) => lower.includes(term)) },
    { name: "Forbidden claims absent", pass: !forbidden.some((claim) => lower.includes(claim)) },
    {
      name: "Approved-example style",
      pass: similarity === null || similarity >= kStyleFloor,
      detail: similarity === null ? "Add an approved example" : `${similarity}% structural similarity`,
    },
    { name: "Cited evidence", pass: lower.includes("http://") || lower.includes("https://") },
    { name: "Answer-first passage", pass: openingPieces >= 25 && openingPieces <= 90 },
  ];
  const passed = checks.filter((check) => check.pass).length;
  return { words, headings, checks, score: Math.round((100 * passed) / checks.length), similarity, covered, missing };
}
