// @vitest-environment jsdom
import { beforeEach, describe, expect, test } from "vitest";
import {
  anyProjectOnboarded,
  ga4OptionsOf,
  gscOptionsOf,
  isOnboardingComplete,
  loadOnboardingDraft,
  ONBOARDING_DRAFT_KEY,
  onboardingStatusKey,
  validateWebsiteRoot,
} from "./onboarding";

describe("validateWebsiteRoot", () => {
  const cases: [string, string][] = [
    ["", "Website domain is required."],
    ["   ", "Website domain is required."],
    ["example .com", "Enter a URL without spaces."],
    ["https://exa mple.com", "Enter a URL without spaces."],
    ["ftp://example.com", "Website URL must use http:// or https://."],
    ["https://user:secret@example.com", "Website URL cannot contain a username or password."],
    ["https://user@example.com", "Website URL cannot contain a username or password."],
    ["https://example.com/a", "Enter the website root without a path, query or fragment."],
    ["example.com/blog/", "Enter the website root without a path, query or fragment."],
    ["https://example.com/?q=1", "Enter the website root without a path, query or fragment."],
    ["https://example.com/#top", "Enter the website root without a path, query or fragment."],
    ["192.168.0.1", "Enter a valid public domain, for example example.com."],
    ["http://127.0.0.1:8080", "Enter a valid public domain, for example example.com."],
    ["localhost", "Enter a valid public domain, for example example.com."],
    ["https://-shop.example.com", "Enter a valid public domain, for example example.com."],
    ["https://shop_1.example.com", "Enter a valid public domain, for example example.com."],
    ["https://[::1]", "Enter a valid public domain, for example example.com."],
    ["https://exa%mple.com", "Enter a valid website URL, for example https://example.com."],
  ];
  test.each(cases)("%j is refused with %j", (input, error) => {
    expect(validateWebsiteRoot(input)).toEqual({ ok: false, error });
  });

  const accepted: [string, string][] = [
    ["Example.com", "https://example.com"],
    ["  shop.example.co.uk  ", "https://shop.example.co.uk"],
    ["http://example.com/", "http://example.com"],
    ["https://example.com:8443", "https://example.com:8443"],
    ["https://example.com:443", "https://example.com"],
    ["HTTPS://WWW.Example.COM", "https://www.example.com"],
    ["300.1.2.3.example", "https://300.1.2.3.example"],
  ];
  test.each(accepted)("%j gives the origin %j", (input, value) => {
    expect(validateWebsiteRoot(input)).toEqual({ ok: true, value });
  });
});

describe("the wizard's storage", () => {
  beforeEach(() => localStorage.clear());

  const drafts: [string, unknown, Record<string, unknown>][] = [
    ["missing", undefined, { step: 0, projectName: "", domain: "" }],
    ["unreadable", "{not json", { step: 0, projectName: "" }],
    ["numeric id and step", { projectId: 7, step: 2, projectName: "Shop", domain: "https://shop.example" }, { projectId: 7, step: 2, projectName: "Shop" }],
    ["id written as digits", { projectId: "12", step: "1" }, { projectId: 12, step: 1 }],
    ["id that is not numeric", { projectId: "abc", step: 1 }, { projectId: undefined, step: 1 }],
    ["step out of range", { step: 9 }, { step: 3 }],
    ["negative step", { step: -2 }, { step: 0 }],
    ["texts of another type", { projectName: 5, domain: null, serpQuery: ["x"] }, { projectName: "", domain: "", serpQuery: "" }],
  ];
  test.each(drafts)("a %s draft reads back safely", (_name, stored, expected) => {
    if (stored !== undefined) localStorage.setItem(ONBOARDING_DRAFT_KEY, typeof stored === "string" ? stored : JSON.stringify(stored));
    const draft = loadOnboardingDraft();
    for (const [key, value] of Object.entries(expected)) expect(draft[key as keyof typeof draft]).toEqual(value);
  });

  test("only a record whose complete is exactly true counts as onboarded", () => {
    localStorage.setItem(onboardingStatusKey("1"), JSON.stringify({ complete: "true" }));
    localStorage.setItem(onboardingStatusKey("2"), "{broken");
    expect(isOnboardingComplete("1")).toBe(false);
    expect(isOnboardingComplete("")).toBe(false);
    expect(anyProjectOnboarded([{ id: "1" }, { id: "2" }])).toBe(false);
    localStorage.setItem(onboardingStatusKey(3), JSON.stringify({ complete: true }));
    expect(anyProjectOnboarded([{ id: "1" }, { id: 3 }])).toBe(true);
  });
});

describe("Google property choices", () => {
  test("Search Console sites and both GA4 reply shapes become options", () => {
    expect(gscOptionsOf({ siteEntry: [{ siteUrl: "sc-domain:shop.example", permissionLevel: "siteOwner" }] })).toEqual([
      { value: "sc-domain:shop.example", label: "sc-domain:shop.example", description: "siteOwner" },
    ]);
    expect(gscOptionsOf({})).toEqual([]);
    const listed = [{ value: "properties/1", label: "Shop" }];
    expect(ga4OptionsOf({ properties: listed, accountSummaries: [{}] })).toEqual(listed);
    expect(
      ga4OptionsOf({
        accountSummaries: [
          { displayName: "Shop account", propertySummaries: [{ property: "properties/9", displayName: "Shop web" }] },
          { displayName: "Empty account" },
        ],
      }),
    ).toEqual([{ value: "properties/9", label: "Shop web", description: "Shop account" }]);
    expect(ga4OptionsOf(null)).toEqual([]);
  });
});
