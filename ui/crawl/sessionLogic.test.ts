import { describe, expect, test } from "vitest";
import { buildCrawlOptions, DEFAULT_CONFIG } from "./crawlLogic";
import {
  emptyStep,
  latencyText,
  loginFieldsFromText,
  loginFieldsProblem,
  loginFieldsText,
  rateText,
  sessionActions,
  type SessionStep,
} from "./sessionLogic";

describe("login form fields", () => {
  const cases: { text: string; fields: Record<string, string>; problem: string }[] = [
    { text: "", fields: {}, problem: "" },
    { text: "user=alice\r\npassword=a=b c \n\n", fields: { user: "alice", password: "a=b c " }, problem: "" },
    { text: " user = alice", fields: { user: " alice" }, problem: "" },
    { text: "user=a\nuser=b", fields: { user: "b" }, problem: "" },
    { text: "empty=", fields: { empty: "" }, problem: "" },
    { text: "user=a\njust text", fields: { user: "a", "just text": "" }, problem: 'Line 2 of the login form fields needs a name, "=" and a value' },
    { text: "=value", fields: {}, problem: 'Line 1 of the login form fields needs a name, "=" and a value' },
  ];
  for (const { text, fields, problem } of cases) {
    test(JSON.stringify(text), () => {
      expect(loginFieldsProblem(text)).toBe(problem);
      if (problem === "") expect(loginFieldsFromText(text)).toEqual(fields);
    });
  }

  test("turn back into lines and into the crawl's options", () => {
    expect(loginFieldsText({ user: "alice", password: "x=y" })).toBe("user=alice\npassword=x=y");
    const options = buildCrawlOptions({ ...DEFAULT_CONFIG, loginUrl: " https://a.test/login ", loginFields: "user=alice" });
    expect(options.loginUrl).toBe("https://a.test/login");
    expect(options.loginFields).toEqual({ user: "alice" });
    expect(buildCrawlOptions(DEFAULT_CONFIG)).not.toHaveProperty("loginFields");
  });
});

describe("sessionActions", () => {
  const step = (over: Partial<SessionStep>): SessionStep => ({ ...emptyStep(), ...over });
  test("turns every kind of step into its action", () => {
    const { actions, problem } = sessionActions([
      step({ type: "fill", selector: " #user ", value: " alice " }),
      step({ type: "click", selector: "#submit" }),
      step({ type: "waitFor", selector: "#welcome" }),
      step({ type: "press", selector: "#password", key: " Enter " }),
      step({ type: "navigate", url: " https://a.test/account " }),
      step({ type: "wait", ms: "250" }),
    ]);
    expect(problem).toBe("");
    expect(actions).toEqual([
      { type: "fill", selector: "#user", value: " alice " },
      { type: "click", selector: "#submit" },
      { type: "waitFor", selector: "#welcome" },
      { type: "press", selector: "#password", key: "Enter" },
      { type: "navigate", url: "https://a.test/account" },
      { type: "wait", ms: 250 },
    ]);
  });
  const problems: [SessionStep[], string][] = [
    [[step({ type: "click", selector: " " })], "Step 1 needs a CSS selector"],
    [[step({ type: "wait", ms: "0" }), step({ type: "press", selector: "#a", key: "" })], "Step 2 needs a key"],
    [[step({ type: "navigate", url: "" })], "Step 1 needs a URL"],
    [[step({ type: "wait", ms: "1.5" })], "Step 1 needs a whole number of milliseconds"],
  ];
  for (const [steps, problem] of problems) {
    test(problem, () => expect(sessionActions(steps)).toEqual({ actions: [], problem }));
  }
});

test("figures read as the tables show them", () => {
  expect(latencyText(1234.4)).toBe("1,234 ms");
  expect(rateText(100)).toBe("100%");
  expect(rateText(66.6666)).toBe("66.7%");
  expect(rateText(0)).toBe("0%");
});
