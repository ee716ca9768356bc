import { describe, expect, test } from "vitest";
import { applyProfile, PROFILE_SECRET_KEYS, profileText, savedAtText } from "./configProfiles";
import { DEFAULT_CONFIG, type CrawlConfigForm } from "./crawlLogic";

const filled: CrawlConfigForm = {
  ...DEFAULT_CONFIG,
  userAgent: "NightlyBot/2",
  maxDepth: "4",
  includeRegex: "^/blog/",
  respectRobots: false,
  customRobotsRules: "Disallow: /a\nDisallow: /b",
  proxyUrl: "http://user:secret@proxy:8080",
  cookies: "session=abc",
};

describe("profileText", () => {
  test("keeps every setting but the secrets", () => {
    const saved = JSON.parse(profileText(filled));
    for (const key of PROFILE_SECRET_KEYS) expect(saved).not.toHaveProperty(key);
    expect(saved).toMatchObject({ userAgent: "NightlyBot/2", maxDepth: "4", includeRegex: "^/blog/", respectRobots: false });
    expect(Object.keys(saved).sort()).toEqual(
      Object.keys(DEFAULT_CONFIG)
        .filter((key) => key !== "proxyUrl" && key !== "cookies" && key !== "loginFields")
        .sort(),
    );
  });
});

describe("applyProfile", () => {
  test("a saved form loads back over changed fields and leaves the secrets alone", () => {
    const changed: CrawlConfigForm = { ...filled, userAgent: "Other", maxDepth: "9", includeRegex: "", cookies: "mine=1", proxyUrl: "" };
    expect(applyProfile(changed, profileText(filled))).toEqual({ ...filled, cookies: "mine=1", proxyUrl: "" });
  });

  const cases: { name: string; text: string; expected: Partial<CrawlConfigForm> }[] = [
    { name: "missing keys take their defaults", text: "{}", expected: { userAgent: "", maxDepth: "", respectRobots: true } },
    { name: "numbers and lists read as their text", text: '{"maxDepth":3,"stripParameters":["utm_source","gclid"],"customRobotsRules":["Disallow: /x","Allow: /y"]}', expected: { maxDepth: "3", stripParameters: "utm_source, gclid", customRobotsRules: "Disallow: /x\nAllow: /y" } },
    { name: "values of the wrong kind are ignored", text: '{"respectRobots":"no","userAgent":{"a":1},"timeout":null}', expected: { respectRobots: true, userAgent: "", timeout: "" } },
    { name: "secret keys in the text never reach the form", text: '{"cookies":"x=1","proxyUrl":"http://p"}', expected: { cookies: "session=abc", proxyUrl: "http://user:secret@proxy:8080" } },
  ];
  for (const c of cases) {
    test(c.name, () => {
      expect(applyProfile(filled, c.text)).toMatchObject(c.expected);
    });
  }

  test("a text that is not an object is refused", () => {
    expect(() => applyProfile(filled, "[]")).toThrow("The saved profile is not a crawl configuration");
    expect(() => applyProfile(filled, "{")).toThrow();
  });
});

describe("savedAtText", () => {
  test("reads the stored time as UTC", () => {
    const text = savedAtText("2026-12-15 13:05:09", "en-GB");
    const expected = new Date("2026-12-15T13:05:09Z").toLocaleString("en-GB", { dateStyle: "medium", timeStyle: "short" });
    expect(text).toBe(expected);
  });
  test("an unexpected text is shown as it is", () => {
    expect(savedAtText("yesterday")).toBe("yesterday");
  });
});
