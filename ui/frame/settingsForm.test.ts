import { describe, expect, test } from "vitest";
import { DEFAULT_CRAWLER_SETTINGS, formatBytes, formFromSettings, percentOf, settingsFromForm } from "./settingsForm";

describe("formatBytes", () => {
  test.each([
    [0, "0 B"],
    [-5, "0 B"],
    [Number.NaN, "0 B"],
    [Number.POSITIVE_INFINITY, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [10_240, "10 KB"],
    [5 * 1024 ** 3, "5.0 GB"],
    [5 * 1024 ** 5, "5120 TB"],
  ])("%d bytes read %j", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe("crawler defaults", () => {
  test("loaded values become text, missing and null ones the defaults", () => {
    const form = formFromSettings({ maxUrls: 100, timeout: null, respectRobots: false, gscProperty: "sc-domain:x" });
    expect(form).toEqual({ ...DEFAULT_CRAWLER_SETTINGS, maxUrls: "100", respectRobots: false });
  });

  test("a save keeps the other fields and sends numbers, an emptied field as 0", () => {
    const loaded = { gscProperty: "sc-domain:x", autopilotProjects: ["1"], concurrency: 8 };
    const form = { ...formFromSettings(loaded), maxDepth: "", timeout: "30" };
    expect(settingsFromForm(loaded, form)).toMatchObject({
      gscProperty: "sc-domain:x",
      autopilotProjects: ["1"],
      timeout: 30,
      maxUrls: 500,
      maxDepth: 0,
      concurrency: 8,
      respectRobots: true,
    });
  });

  test.each([
    [50, 100, 50],
    [150, 100, 100],
    [5, 0, 0],
  ])("%d of %d fills %d percent", (part, total, percent) => {
    expect(percentOf(part, total)).toBe(percent);
  });
});
