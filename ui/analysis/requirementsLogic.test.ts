import { describe, expect, test } from "vitest";
import { REQUIREMENT_RULES } from "./requirementRules";
import {
  accessStartUrl,
  blockedCrawlers,
  joinRequirements,
  passedPercent,
  requirementFindings,
  requirementSignature,
  type AccessCheck,
  type IndexerAccess,
  type RequirementSummary,
} from "./requirementsLogic";

const access = (botAccess: Record<string, boolean>): IndexerAccess => ({
  robotsUrl: "https://shop.test/robots.txt",
  robotsStatus: 200,
  sitemaps: [],
  botAccess,
  indexnowHint: false,
});
const allAllowed = { Googlebot: true, Bingbot: true, "OAI-SearchBot": true, GPTBot: true, ClaudeBot: true, PerplexityBot: true, "Google-Extended": true };

const summaryFailing = (names: string[], urlCount = 10): RequirementSummary => ({
  urlCount,
  results: names.map((name, i) => ({ name, urls: Array.from({ length: i + 1 }, (_, n) => `https://shop.test/${n}`) })),
});

describe("joining the catalogue with the core's results", () => {
  test("a rule the core does not report counts as passed, an unknown result is ignored", () => {
    const joined = joinRequirements({ urlCount: 3, results: [{ name: "Descriptive title", urls: ["a", "b"] }, { name: "Not a rule", urls: ["c"] }] });
    expect(joined.map((entry) => entry.urls.length)).toEqual([0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0]);
    expect(joined.map((entry) => entry.rule.name)).toEqual(REQUIREMENT_RULES.map((rule) => rule.name));
  });

  const percentCases: [string, RequirementSummary, number][] = [
    ["no URLs", summaryFailing([], 0), 0],
    ["none failing", summaryFailing([]), 100],
    ["one failing", summaryFailing(["Primary heading"]), 92],
    ["three failing", summaryFailing(["Primary heading", "Search snippet", "Descriptive title"]), 75],
    ["all twelve failing", summaryFailing(REQUIREMENT_RULES.map((rule) => rule.name)), 0],
  ];
  test.each(percentCases)("%s → %i%%", (_, summary, percent) => {
    expect(passedPercent(summary, joinRequirements(summary))).toBe(percent);
  });
});

describe("the sync signature and findings", () => {
  const summary = summaryFailing(["Descriptive title", "Primary heading"], 7);
  const joined = joinRequirements(summary);
  const cases: [string, AccessCheck, string][] = [
    ["every crawler allowed", { status: "ready", value: access(allAllowed) }, "7:0,0,1,2,0,0,0,0,0,0,0,0:"],
    ["two blocked, sorted", { status: "ready", value: access({ ...allAllowed, GPTBot: false, ClaudeBot: false }) }, "7:0,0,1,2,0,0,0,0,0,0,0,0:ClaudeBot|GPTBot"],
    ["check failed", { status: "failed", message: "Connection refused" }, "7:0,0,1,2,0,0,0,0,0,0,0,0:unavailable"],
  ];
  test.each(cases)("%s", (_, check, signature) => {
    expect(requirementSignature(summary, joined, check)).toBe(signature);
  });

  test("every crawler allowed gives exactly the twelve rule findings", () => {
    const findings = requirementFindings(joined, { status: "ready", value: access(allAllowed) });
    expect(findings).toHaveLength(12);
    expect(findings[2]).toEqual({
      source: "Requirements",
      name: "Descriptive title",
      severity: "High",
      fix: "Write a unique title aligned with primary intent.",
      urls: ["https://shop.test/0"],
    });
    expect(findings[0].urls).toEqual([]);
  });

  test("blocked crawlers add one critical finding on the robots.txt URL, in the access map's order", () => {
    const check: AccessCheck = { status: "ready", value: access({ ...allAllowed, GPTBot: false, ClaudeBot: false }) };
    const findings = requirementFindings(joined, check);
    expect(findings).toHaveLength(13);
    expect(findings[12]).toEqual({
      source: "Requirements",
      name: "Search and AI crawler access",
      severity: "Critical",
      fix: "Allow required crawlers in robots.txt: GPTBot, ClaudeBot.",
      urls: ["https://shop.test/robots.txt"],
    });
    expect(blockedCrawlers(check.value)).toEqual(["GPTBot", "ClaudeBot"]);
  });

  test("a failed access check adds no crawler finding", () => {
    expect(requirementFindings(joined, { status: "failed", message: "x" })).toHaveLength(12);
  });
});

describe("the address whose robots.txt is read", () => {
  test.each([
    ["shop.test", "https://shop.test"],
    [" http://127.0.0.1:8080 ", "http://127.0.0.1:8080"],
    ["HTTPS://Shop.test/path", "HTTPS://Shop.test/path"],
  ])("%j → %s", (domain, url) => {
    expect(accessStartUrl(domain)).toBe(url);
  });
});
