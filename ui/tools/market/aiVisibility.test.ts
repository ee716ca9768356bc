// The AI Visibility view's arithmetic and normalising: rates over successful answers, the trend
// of the latest dates, the competitor list the form sends and the engine selection.
import { describe, expect, test } from "vitest";
import {
  competitorList,
  errorText,
  normalizePrompts,
  normalizeResults,
  percent,
  promptLine,
  promptsOfProject,
  toggleEngine,
  visibilityRates,
  visibilityTrend,
  type VisibilityResult,
} from "./aiVisibility";

const result = (fields: Partial<VisibilityResult>): VisibilityResult => ({
  id: 1,
  engine: "openai",
  answer: "",
  citations: [],
  competitorMentions: [],
  mentioned: false,
  sentiment: "neutral",
  createdAt: "2026-12-01T10:00:00Z",
  ...fields,
});

describe("rates", () => {
  test.each([
    {
      what: "two mentions in three successful runs",
      results: [result({ mentioned: true }), result({ mentioned: true }), result({})],
      rates: { runs: 3, mentionRate: 67, citationRate: 0, shareOfVoice: 100 },
    },
    {
      what: "three mentions against nine competitor mentions",
      results: [
        result({ mentioned: true, competitorMentions: ["a", "b", "c"] }),
        result({ mentioned: true, competitorMentions: ["a", "b", "c"] }),
        result({ mentioned: true, competitorMentions: ["a", "b", "c"], citations: ["https://x.example/"] }),
      ],
      rates: { runs: 3, mentionRate: 100, citationRate: 33, shareOfVoice: 25 },
    },
    {
      what: "a failed answer with citations and a mention counts nowhere",
      results: [result({ error: "not configured", mentioned: true, citations: ["https://x.example/"], competitorMentions: ["a"] }), result({})],
      rates: { runs: 1, mentionRate: 0, citationRate: 0, shareOfVoice: 0 },
    },
    { what: "nothing archived", results: [], rates: { runs: 0, mentionRate: 0, citationRate: 0, shareOfVoice: 0 } },
  ])("$what", ({ results, rates }) => expect(visibilityRates(results)).toEqual(rates));

  test.each([
    [1, 2, 50],
    [1, 8, 13],
    [1, 3, 33],
    [5, 0, 0],
  ])("%i of %i is %i%", (part, whole, value) => expect(percent(part, whole)).toBe(value));
});

describe("trend", () => {
  test("15 dates show the 14 latest, oldest first, with month-day labels", () => {
    const results = Array.from({ length: 15 }, (_, i) =>
      result({ createdAt: `2026-11-${String(i + 10).padStart(2, "0")}T08:00:00Z`, mentioned: i % 2 === 0 }),
    );
    const days = visibilityTrend(results.reverse());
    expect(days).toHaveLength(14);
    expect([days[0].date, days[13].date, days[0].label]).toEqual(["2026-11-11", "2026-11-24", "11-11"]);
  });

  test("a date counts runs, mentions and cited runs of its successful answers only", () => {
    const days = visibilityTrend([
      result({ mentioned: true, citations: ["https://a.example/"] }),
      result({ mentioned: false }),
      result({ error: "quota", mentioned: true }),
      result({ createdAt: "2026-11-30T23:00:00Z", mentioned: true }),
    ]);
    expect(days).toEqual([
      { date: "2026-11-30", label: "11-30", runs: 1, mentions: 1, cited: 0 },
      { date: "2026-12-01", label: "12-01", runs: 2, mentions: 1, cited: 1 },
    ]);
  });
});

describe("form and lists", () => {
  test.each([
    ["  , a , ,b", ["a", "b"]],
    ["", []],
    ["Stride Supply, Peak Outfitters", ["Stride Supply", "Peak Outfitters"]],
  ])("competitors %j send %j", (text, list) => expect(competitorList(text)).toEqual(list));

  test("a ticked engine leaves, an unticked one joins at the end", () => {
    expect(toggleEngine(["openai", "perplexity"], "openai")).toEqual(["perplexity"]);
    expect(toggleEngine(["perplexity"], "openai")).toEqual(["perplexity", "openai"]);
  });

  test("prompts are normalised and kept by project as text; no project keeps them all", () => {
    const prompts = normalizePrompts([
      { id: 1, projectId: 7, prompt: "a", engines: "openai", competitors: null },
      { id: 2, projectId: "8", prompt: "b", engines: ["gemini"], competitors: ["X", "Y"] },
    ]);
    expect(promptsOfProject(prompts, "7").map((p) => p.id)).toEqual([1]);
    expect(promptsOfProject(prompts, "").map((p) => p.id)).toEqual([1, 2]);
    expect(promptLine(prompts[0])).toBe(" · competitors: none");
    expect(promptLine(prompts[1])).toBe("gemini · competitors: X, Y");
    expect(normalizePrompts({ prompts: [] })).toEqual([]);
  });

  test("results get an answer, citations and competitor mentions whatever was sent", () => {
    expect(normalizeResults([{ id: 1, engine: "openai", citations: "x", competitorMentions: 3 }])[0]).toMatchObject({
      answer: "",
      citations: [],
      competitorMentions: [],
    });
  });

  test("an error object reads with its type name; a command message as it is", () => {
    class ApiError extends Error {
      name = "ApiError";
    }
    expect([errorText(new ApiError("Project not found")), errorText("poisoned lock: another task failed inside")]).toEqual([
      "ApiError: Project not found",
      "poisoned lock: another task failed inside",
    ]);
  });
});
