// The publishing gates, the inventory and closest page, and what the generator is sent.
import { describe, expect, test } from "vitest";
import {
  afterGeneration,
  closestPage,
  generationContext,
  kBriefPreamble,
  kRepairTask,
  publishable,
  qualityGates,
  repairInstruction,
  siteInventory,
  versionBody,
  type GateInput,
  type QualityGate,
} from "./contentGates";

const words = (n: number) => Array.from({ length: n }, (_, i) => `word${i % 7}`).join(" ");
const base: GateInput = { topic: "audit checklist", intent: "Informational", uniqueValue: "", sources: "", draft: "", closest: null };
const gate = (input: Partial<GateInput>, name: string) => qualityGates({ ...base, ...input }).find((g) => g.name === name)!;

describe("quality gates", () => {
  test.each([
    { name: "Readable structure", input: { draft: `# Title\n${words(247)}` }, pass: false, detail: "249 words; headings found" },
    { name: "Readable structure", input: { draft: `# Title\n${words(248)}` }, pass: true, detail: "250 words; headings found" },
    { name: "Readable structure", input: { draft: `<H2 class="x">Title</H2> ${words(300)}` }, pass: true, detail: "302 words; headings found" },
    { name: "Readable structure", input: { draft: `#### Deep\n${words(300)}` }, pass: false, detail: "302 words; headings missing" },
    { name: "Statistics verification", input: { draft: "Founded in 2019." }, pass: false, detail: "Numeric claims detected" },
    { name: "Statistics verification", input: { draft: "Traffic grew 12% last quarter." }, pass: false, detail: "Numeric claims detected" },
    { name: "Statistics verification", input: { draft: "Traffic grew 12,5% last quarter." }, pass: false, detail: "Numeric claims detected" },
    { name: "Statistics verification", input: { draft: "Founded in 2019.", sources: "https://example.org/report" }, pass: true, detail: "Numeric claims detected" },
    { name: "Statistics verification", input: { draft: "Version 3 has 12 steps." }, pass: true, detail: "No unverifiable numeric claims detected" },
    { name: "Evidence and sources", input: { draft: "Traffic grew 12% last quarter." }, pass: false, detail: "No source URL found" },
    { name: "Evidence and sources", input: { draft: "x", sources: "HTTPS://Example.org/a" }, pass: true, detail: "At least one source URL found" },
    { name: "Evidence and sources", input: { draft: "See http://example.org/b." }, pass: true, detail: "At least one source URL found" },
    { name: "Original site value", input: { uniqueValue: "Our lab tested 40 crawlers ok", draft: "our lab data" }, pass: false, detail: "Project-specific value supplied" },
    { name: "Original site value", input: { uniqueValue: "Our lab tested 40 crawlers okay", draft: "our lab data" }, pass: true, detail: "Project-specific value supplied" },
    { name: "Original site value", input: { uniqueValue: "   ", draft: "x" }, pass: false, detail: "Proprietary evidence missing" },
    { name: "Search intent", input: { topic: "ab", draft: "ab ab ab" }, pass: false, detail: "Target: Informational" },
    { name: "Search intent", input: { topic: "Audit checklist", draft: "An AUDIT starts here" }, pass: true, detail: "Target: Informational" },
    { name: "Search intent", input: { topic: "audit checklist", draft: "Nothing relevant" }, pass: false, detail: "Target: Informational" },
    { name: "Cannibalization", input: {}, pass: true, detail: "No crawl inventory" },
    { name: "Cannibalization", input: { closest: { url: "https://s.test/a", score: 0.7 } }, pass: false, detail: "70% overlap: https://s.test/a" },
    { name: "Cannibalization", input: { closest: { url: "https://s.test/a", score: 0.69 } }, pass: true, detail: "69% overlap: https://s.test/a" },
    { name: "FAQ coverage", input: { draft: "## FAQ\nq" }, pass: true, detail: "FAQ found" },
    { name: "FAQ coverage", input: { draft: "People Also Ask" }, pass: true, detail: "FAQ found" },
    { name: "FAQ coverage", input: { draft: "faqs are here" }, pass: false, detail: "FAQ missing" },
    { name: "Structured data", input: { draft: '{"@context": "x"}' }, pass: true, detail: "Schema found" },
    { name: "Structured data", input: { draft: '<script type="Application/LD+JSON">' }, pass: true, detail: "Schema found" },
    { name: "Structured data", input: { draft: "@context without quotes" }, pass: false, detail: "Schema missing" },
  ])("$name on $input.draft", ({ name, input, pass, detail }) => {
    const result = gate(input, name);
    expect(result.pass).toBe(pass);
    expect(result.detail).toBe(detail);
  });

  test("the gates come in their fixed order, and fixes carry the inputs", () => {
    const gates = qualityGates({ ...base, intent: "Commercial", topic: "Crawl budget" });
    expect(gates.map((g) => g.name)).toEqual([
      "Search intent",
      "Evidence and sources",
      "Statistics verification",
      "Original site value",
      "Cannibalization",
      "Readable structure",
      "FAQ coverage",
      "Structured data",
    ]);
    expect(gates[0].fix).toBe("Rewrite the opening and structure to directly satisfy commercial intent for “Crawl budget”.");
    expect(gates[3].fix).toBe("Add this project-specific value concretely: first-party data, tests, expert experience or original examples.");
    expect(gates[4].fix).toBe("Compare the draft with a crawl before publishing.");
  });
});

describe("site inventory and closest page", () => {
  const rows = [
    { url: "https://s.test/", title: "Shop home", h1: "Welcome", wordCount: 120 },
    { url: "https://s.test/audit", title: "Technical audit checklist", h1: "Audit checklist guide" },
    { url: "https://s.test/other", title: "Technical audit checklist", h1: "Audit checklist guide" },
  ];

  test("one line per row, missing fields empty or 0; none without rows", () => {
    expect(siteInventory(rows).split("\n")).toEqual([
      "https://s.test/ | Shop home | H1: Welcome | words: 120",
      "https://s.test/audit | Technical audit checklist | H1: Audit checklist guide | words: 0",
      "https://s.test/other | Technical audit checklist | H1: Audit checklist guide | words: 0",
    ]);
    expect(siteInventory([])).toBe("");
    expect(siteInventory(Array.from({ length: 600 }, (_, i) => ({ url: `u${i}` }))).split("\n")).toHaveLength(500);
  });

  test("the best overlap wins and the earliest page wins a tie", () => {
    const closest = closestPage(rows, "technical audit checklist", "");
    expect(closest).toEqual({ url: "https://s.test/audit", score: 1 });
    expect(closestPage([], "x", "y")).toBeNull();
  });

  test("the overlap is shared words over the smaller set: 7 of 10 title words is 0.7", () => {
    const title = "alpha bravo charlie delta echoes foxtrot golfer hotel india juliet";
    const topic = "alpha bravo charlie delta echoes foxtrot golfer kilo lima mike";
    const closest = closestPage([{ url: "https://s.test/p", title, h1: "" }], topic, "");
    expect(closest?.score).toBe(0.7);
    expect(qualityGates({ ...base, closest }).find((g) => g.name === "Cannibalization")?.detail).toBe("70% overlap: https://s.test/p");
  });
});

describe("generation", () => {
  const input = { draft: "", intent: "Tool", uniqueValue: "", sources: "", inventory: "" };

  test("a brief without draft or inventory keeps the three evidence parts", () => {
    expect(generationContext("brief", input)).toBe(
      `${kBriefPreamble}\nSearch intent: Tool\n\nRequired unique value: \n\nPrimary sources:\n`,
    );
  });

  test("other tasks carry the draft, the inventory and the extra instruction", () => {
    const context = generationContext("outline", { ...input, draft: "# Draft", sources: "https://a.test", inventory: "u | t | H1:  | words: 0" }, "EXTRA");
    expect(context).toBe(
      "# Draft\n\nSearch intent: Tool\n\nRequired unique value: \n\nPrimary sources:\nhttps://a.test\n\nExisting site inventory:\nu | t | H1:  | words: 0\n\nEXTRA",
    );
  });

  test("the repair instruction lists each failing gate's fix in gate order", () => {
    const gates: QualityGate[] = [
      { name: "A", pass: false, detail: "", fix: "Fix A." },
      { name: "B", pass: true, detail: "", fix: "Fix B." },
      { name: "C", pass: false, detail: "", fix: "Fix C." },
    ];
    expect(repairInstruction(gates)).toBe(
      "Mandatory failed-gate fixes:\n- A: Fix A.\n- C: Fix C.\nDo not invent citations, statistics or first-party evidence.",
    );
  });
});

describe("CMS draft", () => {
  const passing: QualityGate[] = [{ name: "A", pass: true, detail: "", fix: "" }];
  const failing: QualityGate[] = [{ name: "A", pass: false, detail: "", fix: "" }];
  test.each([
    { doc: { id: 1, body: "text" }, open: 1, draft: "text", gates: passing, ok: true },
    { doc: { id: "1", body: "text" }, open: 1, draft: "text", gates: passing, ok: true },
    { doc: { id: 1, body: "text" }, open: 1, draft: "text edited", gates: passing, ok: false },
    { doc: { id: 2, body: "text" }, open: 1, draft: "text", gates: passing, ok: false },
    { doc: { id: 1, body: "text" }, open: null, draft: "text", gates: passing, ok: false },
    { doc: { id: 1, body: "text" }, open: 1, draft: "text", gates: failing, ok: false },
  ])("document $doc.id open $open, draft $draft: $ok", ({ doc, open, draft, gates, ok }) => {
    expect(publishable(doc, open, draft, gates)).toBe(ok);
  });
});

describe("stage", () => {
  test("a repair makes its task the stage, and the next version is saved with it", () => {
    const repaired = afterGeneration(kRepairTask, "# Better");
    expect(repaired).toEqual({
      draft: "# Better",
      stage: "repair the draft and return the complete improved document",
      message: "repair the draft and return the complete improved document generated from supplied evidence.",
    });
    expect(versionBody("7", "Crawl budget", repaired.stage, repaired.draft)).toEqual({
      projectId: 7,
      title: "Crawl budget",
      stage: "repair the draft and return the complete improved document",
      body: "# Better",
      prompt: "repair the draft and return the complete improved document: Crawl budget",
    });
    expect(versionBody("", "t", "brief", "d").projectId).toBeNull();
  });
});
