// @vitest-environment jsdom
// The grade's terms, style match, benchmark and nine checks on small drafts and pages.
import { describe, expect, test } from "vitest";
import {
  brandVoiceMatch,
  buildBenchmark,
  DEFAULT_BRAND_VOICE,
  gradeDraft,
  measurePage,
  mergeProfile,
  splitTerms,
  styleStats,
  type CompetitorBenchmark,
  type GradeInput,
} from "./contentGrade";

const noProfile = { requiredTerms: "", forbiddenClaims: "", examples: "" };
const check = (input: Partial<GradeInput>, name: string) =>
  gradeDraft({ draft: "", query: "", benchmark: null, profile: noProfile, ...input }).checks.find((c) => c.name === name)!;
const words = (n: number, word = "lorem") => Array.from({ length: n }, () => word).join(" ");
const benchmarkOf = (terms: string[], avgWords = 0, avgHeadings = 0): CompetitorBenchmark => ({ pages: 3, avgWords, avgHeadings, terms });

describe("terms and style", () => {
  test.each([
    { text: "a, b; c\n d", terms: ["a", "b", "c", "d"] },
    { text: "", terms: [] },
    { text: " ,;\n ; ", terms: [] },
    { text: "guaranteed rankings, fabricated statistics", terms: ["guaranteed rankings", "fabricated statistics"] },
  ])("splitTerms($text)", ({ text, terms }) => {
    expect(splitTerms(text)).toEqual(terms);
  });

  test("words are runs of 3+ letters, so digits, apostrophes and other accents end them", () => {
    const stats = styleStats("Żółć isn't 42ab café! Dobrze. ");
    expect([...stats.vocabulary]).toEqual(["żółć", "isn", "caf", "dobrze"]);
    expect(stats.sentenceLength).toBe(2);
    expect(stats.wordLength).toBe((4 + 3 + 3 + 6) / 4);
    expect(styleStats("no stop mark here").sentenceLength).toBe(3);
  });

  test.each([
    { draft: "We test every crawler. Results are public.", examples: "We test every crawler. Results are public.", match: 100 },
    { draft: "Go to it. Do so.", examples: "Go to it. Do so.", match: 65 },
    { draft: "", examples: "Anything here.", match: null },
    { draft: "Some draft.", examples: "   ", match: null },
  ])("brandVoiceMatch($draft)", ({ draft, examples, match }) => {
    expect(brandVoiceMatch(draft, examples)).toBe(match);
  });

  test("the examples are the reference for the length differences", () => {
    // Draft: 1 sentence of 4 words of 4 letters; examples: 1 sentence of 2 words of 4 letters.
    // u = 0/3, h = 1 - min(1, 2/2) = 0, c = 1 → 20.
    expect(brandVoiceMatch("aaaa bbbb cccc dddd", "aaaa eeee")).toBe(Math.round(100 * (0.35 * (1 / 5) + 0 + 0.2)));
  });
});

describe("benchmark", () => {
  test("a page's text is the body's text nodes; headings are h1 to h3; terms are long and cleaned", () => {
    const page = measurePage(
      "<html><head><title>Ignored title words</title></head><body><h1>Running</h1><h2>Shoes</h2><h4>Skip</h4>" +
        "<p>Cushion</p><p>Cushion!</p><script>tracker()</script><p>Stride STRIDE stride, trail-running</p></body></html>",
    );
    // Without white space between elements their texts run together into one word.
    expect(page.words).toBe(4);
    expect(page.headings).toBe(2);
    expect(page.terms).toEqual(["stride", "runningshoesskipcushioncushiontrackerstride", "trail-running"]);
    expect(measurePage("")).toEqual({ words: 0, headings: 0, terms: [] });
  });

  test("the top 30 terms of a page, ties in order of first occurrence", () => {
    const body = Array.from({ length: 35 }, (_, i) => `term${String(i).padStart(2, "0")}`).join(" ");
    const page = measurePage(`<body>${body} term34 term20</body>`);
    expect(page.terms.slice(0, 3)).toEqual(["term20", "term34", "term00"]);
    expect(page.terms).toHaveLength(30);
  });

  test.each([
    { pages: 10, onPages: 3, kept: true },
    { pages: 10, onPages: 2, kept: false },
    { pages: 3, onPages: 2, kept: true },
    { pages: 3, onPages: 1, kept: false },
  ])("with $pages pages a term on $onPages of them is kept: $kept", ({ pages, onPages, kept }) => {
    const measured = Array.from({ length: pages }, (_, i) => ({ words: 100, headings: 3, terms: i < onPages ? ["shared"] : ["other" + i] }));
    expect(buildBenchmark(measured).terms.includes("shared")).toBe(kept);
  });

  test("averages round and terms sort by page count", () => {
    const benchmark = buildBenchmark([
      { words: 100, headings: 1, terms: ["bbbbbb", "aaaaaa"] },
      { words: 201, headings: 2, terms: ["aaaaaa", "bbbbbb"] },
      { words: 0, headings: 2, terms: ["aaaaaa"] },
    ]);
    expect(benchmark).toEqual({ pages: 3, avgWords: 100, avgHeadings: 2, terms: ["aaaaaa", "bbbbbb"] });
    expect(buildBenchmark([])).toEqual({ pages: 0, avgWords: 0, avgHeadings: 0, terms: [] });
  });
});

describe("grade checks", () => {
  const five = ["alpha", "bravo", "charlie", "delta", "echo"];
  const six = [...five, "foxtrot"];
  const many = Array.from({ length: 25 }, (_, i) => `term${i}x`);
  test.each([
    { name: "Semantic coverage", terms: five, draft: "alpha bravo", pass: true },
    { name: "Semantic coverage", terms: five, draft: "alpha", pass: false },
    { name: "Semantic coverage", terms: six, draft: "alpha bravo", pass: false },
    { name: "Semantic coverage", terms: six, draft: "alpha bravo charlie", pass: true },
    { name: "Semantic coverage", terms: many, draft: many.slice(0, 7).join(" "), pass: false },
    { name: "Semantic coverage", terms: many, draft: many.slice(0, 8).join(" "), pass: true },
  ])("$name: $draft of $terms.length terms", ({ name, terms, draft, pass }) => {
    expect(check({ draft, benchmark: benchmarkOf(terms) }, name).pass).toBe(pass);
  });

  test.each([
    { n: 24, pass: false },
    { n: 25, pass: true },
    { n: 90, pass: true },
    { n: 91, pass: false },
  ])("a first paragraph of $n words: $pass", ({ n, pass }) => {
    expect(check({ draft: `${words(n)}\n\n${words(200)}` }, "Answer-first passage").pass).toBe(pass);
  });

  test("white space at either end of the first paragraph counts as a piece", () => {
    expect(check({ draft: ` ${words(89)}` }, "Answer-first passage").pass).toBe(true);
    expect(check({ draft: ` ${words(89)} ` }, "Answer-first passage").pass).toBe(false);
  });

  test.each([
    { at: 493, pass: true },
    { at: 494, pass: false },
    { at: 500, pass: false },
  ])("the query's first word starting at character $at + 1: $pass", ({ at, pass }) => {
    const draft = `${"x".repeat(at)}Crawler tips`;
    expect(check({ draft, query: "crawler budget" }, "Intent in opening").pass).toBe(pass);
  });

  test("depth and headings follow the benchmark; without one they pass", () => {
    const benchmark = benchmarkOf([], 100, 5);
    expect(check({ draft: words(70), benchmark }, "Competitor-supported depth").pass).toBe(true);
    expect(check({ draft: words(69), benchmark }, "Competitor-supported depth").pass).toBe(false);
    expect(check({ draft: "# a\n## b\n", benchmark }, "Useful heading structure").pass).toBe(false);
    expect(check({ draft: "# a\n## b\n### c\n#### d", benchmark }, "Useful heading structure").pass).toBe(true);
    expect(check({ draft: "# a\n## b", benchmark: benchmarkOf([], 0, 0) }, "Useful heading structure").pass).toBe(true);
    expect(check({ draft: "" }, "Useful heading structure").pass).toBe(true);
  });

  test("profile terms match as plain substrings of the lower-cased draft", () => {
    const profile = { ...noProfile, requiredTerms: "Crawl, log file", forbiddenClaims: DEFAULT_BRAND_VOICE.forbiddenClaims };
    expect(check({ draft: "Recrawls and LOG FILES", profile }, "Required brand terminology").pass).toBe(true);
    expect(check({ draft: "Recrawls only", profile }, "Required brand terminology").pass).toBe(false);
    expect(check({ draft: "We promise Guaranteed Rankings", profile }, "Forbidden claims absent").pass).toBe(false);
    expect(check({ draft: "Honest work", profile }, "Forbidden claims absent").pass).toBe(true);
  });

  test("the style check and the score", () => {
    const style = check({ draft: "text" }, "Approved-example style");
    expect(style).toEqual({ name: "Approved-example style", pass: true, detail: "Add an approved example" });
    const grade = gradeDraft({ draft: "Go to it.", query: "", benchmark: null, profile: { ...noProfile, examples: "Go to it." } });
    expect(grade.similarity).toBe(65);
    expect(grade.checks.find((c) => c.name === "Approved-example style")?.detail).toBe("65% structural similarity");
    // Depth, headings, coverage, terms, claims and style pass; intent, evidence and opening fail.
    expect(grade.score).toBe(Math.round((100 * 6) / 9));
    expect(check({ draft: "see HTTPS://a.test" }, "Cited evidence").pass).toBe(true);
  });

  test("covered and missing terms keep the benchmark order", () => {
    const grade = gradeDraft({ draft: "Delta and alpha", query: "", benchmark: benchmarkOf(five), profile: noProfile });
    expect(grade.covered).toEqual(["alpha", "delta"]);
    expect(grade.missing).toEqual(["bravo", "charlie", "echo"]);
  });
});

describe("profile form", () => {
  test("the stored profile is laid over the form, keeping fields the form does not know", () => {
    const merged = mergeProfile(DEFAULT_BRAND_VOICE, { tone: "Warm", updatedAt: "2026-12-15T10:00:00Z", projectId: "9" }, "4");
    expect(merged).toEqual({ ...DEFAULT_BRAND_VOICE, tone: "Warm", updatedAt: "2026-12-15T10:00:00Z", projectId: 4 });
    expect(mergeProfile(DEFAULT_BRAND_VOICE, null, "4").tone).toBe(DEFAULT_BRAND_VOICE.tone);
  });
});
