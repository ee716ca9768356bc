import { describe, expect, test } from "vitest";
import {
  applyResearchSnapshot,
  hostFromProperty,
  keywordTokenSet,
  readDrilldownFilters,
  readStoredSnapshot,
  researchCacheKey,
  storeDrilldownFilters,
} from "./researchHelpers";

function memoryStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return {
    items,
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
    removeItem: (key: string) => void items.delete(key),
  };
}

describe("keywordTokenSet", () => {
  test.each([
    ["On-page SEO: a guide", ["page", "seo", "guide"]],
    ["seo audit seo AUDIT", ["seo", "audit"]],
    ["Zażółć gęślą jaźń", ["zażółć", "gęślą", "jaźń"]],
    ["wi-fi 6e vs. 5g", []],
    ["", []],
  ])("%j", (text, words) => {
    expect([...keywordTokenSet(text)]).toEqual(words);
  });
});

describe("hostFromProperty", () => {
  test.each([
    ["HTTPS://WWW.www.Example.com:8080/x", "www.example.com"],
    ["sc-domain:", ""],
    ["   ", ""],
    ["SC-DOMAIN:Example.com", "example.com"],
    ["https://www.example.com/shop/", "example.com"],
    ["www.example.com", "example.com"],
    ["example.com/path?q=1", "example.com"],
    ["http://127.0.0.1:18092/", "127.0.0.1"],
    ["https://exa mple.com", ""],
  ])("%j gives %j", (value, host) => {
    expect(hostFromProperty(value)).toBe(host);
  });
});

describe("researchCacheKey", () => {
  test.each([
    [["sc-domain:example.com"], "research-opportunities:sc-domain:example.com::28"],
    [["https://example.com/", "properties/42"], "research-opportunities:https://example.com/:properties/42:28"],
  ] as [[string, string?], string][])("%j", (args, key) => {
    expect(researchCacheKey(...args)).toBe(key);
  });
});

describe("research snapshot", () => {
  test("missing and malformed fields take their defaults", () => {
    expect(applyResearchSnapshot({ rows: "x" as never, segments: { top10: 3, build: "7" as never }, ga4Available: 1 })).toEqual({
      gscRows: [],
      rows: [],
      segments: { top10: 3, quickWins: 0, build: 0, lowCtr: 0 },
      trackedKeywordCount: 0,
      cannibalizationRows: [],
      ga4Available: true,
    });
    expect(applyResearchSnapshot(null).ga4Available).toBe(false);
  });

  test.each([
    ["absent", undefined, null],
    ["not JSON", "{", null],
    ["a list", "[1]", null],
    ["an object", '{"trackedKeywordCount":4}', { trackedKeywordCount: 4 }],
  ])("a stored value that is %s", (_name, stored, expected) => {
    const storage = memoryStorage(stored === undefined ? {} : { key: stored });
    expect(readStoredSnapshot(storage, "key")).toEqual(expected);
  });
});

describe("drill-down filters", () => {
  test.each([
    ["absent", undefined, {}],
    ["unreadable", "nope", {}],
    ["an empty object", "{}", {}],
    ["a keyword", '{"query":"SEO Audit"}', { query: "SEO Audit" }],
    ["a bucket", '{"position":{"min":51,"max":100,"label":"Positions 51–100"}}', { position: { min: 51, max: 100, label: "Positions 51–100" } }],
    ["a range without numbers", '{"position":{"min":"a","max":3}}', {}],
    ["the low-CTR flag", '{"lowCtr":true}', { lowCtr: true }],
  ])("a stored value that is %s", (_name, stored, expected) => {
    const storage = memoryStorage(stored === undefined ? {} : { "research-drilldown-filters": stored });
    expect(readDrilldownFilters(storage)).toEqual(expected);
  });

  test("an object with a field is written, with unset fields dropped; an empty one removes the key", () => {
    const storage = memoryStorage({ "research-drilldown-filters": '{"query":"x"}' });
    storeDrilldownFilters(storage, { position: undefined, lowCtr: true });
    expect(storage.items.get("research-drilldown-filters")).toBe('{"lowCtr":true}');
    storeDrilldownFilters(storage, { position: undefined });
    expect(storage.items.get("research-drilldown-filters")).toBe("{}");
    storeDrilldownFilters(storage, {});
    expect(storage.items.has("research-drilldown-filters")).toBe(false);
  });
});
