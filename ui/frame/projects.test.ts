// @vitest-environment jsdom
import { beforeEach, describe, expect, test } from "vitest";
import { clearProjectBrowserStorage, hasProjectWithHost, nextSelectedProject } from "./projects";

describe("clearProjectBrowserStorage", () => {
  beforeEach(() => localStorage.clear());

  test("removes the project's keys and keeps every other project's", () => {
    for (const id of ["7", "70"]) {
      localStorage.setItem(`tracked-keywords:${id}`, "[]");
      localStorage.setItem(`seo-onboarding-status-v2-${id}`, "{}");
      localStorage.setItem(`seo-cluster-analysis-${id}`, "{}");
    }
    clearProjectBrowserStorage(7);
    expect(localStorage.getItem("tracked-keywords:7")).toBeNull();
    expect(localStorage.getItem("seo-onboarding-status-v2-7")).toBeNull();
    expect(localStorage.getItem("seo-cluster-analysis-7")).toBeNull();
    expect(localStorage.getItem("tracked-keywords:70")).toBe("[]");
    expect(localStorage.getItem("seo-onboarding-status-v2-70")).toBe("{}");
  });

  const drafts: [string, string, boolean][] = [
    ["the project's own draft", JSON.stringify({ projectId: 7, step: 2 }), false],
    ["the project's draft with a textual id", JSON.stringify({ projectId: "7" }), false],
    ["another project's draft", JSON.stringify({ projectId: 8, step: 1 }), true],
    ["a draft without a project", JSON.stringify({ step: 0 }), true],
    ["a draft that does not parse", "{oops", true],
  ];
  test.each(drafts)("%s", (_name, stored, kept) => {
    localStorage.setItem("seo-onboarding-draft-v1", stored);
    clearProjectBrowserStorage("7");
    expect(localStorage.getItem("seo-onboarding-draft-v1")).toBe(kept ? stored : null);
  });

  test("the Lighthouse results lose only the project's entries; an unreadable list stays", () => {
    localStorage.setItem("seo-local-lighthouse-results", JSON.stringify([{ projectId: 7, url: "a" }, { projectId: "8", url: "b" }, "odd"]));
    clearProjectBrowserStorage("7");
    expect(JSON.parse(localStorage.getItem("seo-local-lighthouse-results")!)).toEqual([{ projectId: "8", url: "b" }, "odd"]);
    for (const stored of ["not json", JSON.stringify({ projectId: 7 })]) {
      localStorage.setItem("seo-local-lighthouse-results", stored);
      clearProjectBrowserStorage("7");
      expect(localStorage.getItem("seo-local-lighthouse-results")).toBe(stored);
    }
  });
});

describe("projects", () => {
  const list = [
    { id: "1", domain: "https://Shop.example" },
    { id: "2", domain: "not a url" },
    { id: "3", domain: "https://blog.example:8443" },
  ];
  test.each([
    ["http://shop.example", true],
    ["https://shop.example", true],
    ["https://blog.example:8443", true],
    ["https://blog.example", false],
    ["https://other.example", false],
  ] as [string, boolean][])("a new website %s is a duplicate: %s", (origin, duplicate) => {
    expect(hasProjectWithHost(list, origin)).toBe(duplicate);
  });

  test.each([
    ["another stored project stays selected", "3", "1", ["2", "3"], "3"],
    ["the deleted selection moves to the first remaining", "1", "1", ["2", "3"], "2"],
    ["an unknown stored id moves to the first remaining", "9", "1", ["2"], "2"],
    ["nothing stored takes the first remaining", "", "1", ["2"], "2"],
    ["the last project leaves no selection", "1", "1", [], ""],
  ] as [string, string, string, string[], string][])("%s", (_name, stored, deleted, remaining, next) => {
    expect(nextSelectedProject(stored, deleted, remaining.map((id) => ({ id })))).toBe(next);
  });
});
