// @vitest-environment jsdom
// The proxy test, the browser session capture and the authentication profiles of the crawl
// settings, against a fake core that answers as the real one does.
import { cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { setTransport, type Transport } from "../lib/invoke";
import type { AuthProfileInput, ProxyHealth } from "./api";
import { CrawlConfigPanel } from "./CrawlConfigPanel";
import { DEFAULT_CONFIG, type CrawlConfigForm } from "./crawlLogic";

configure({ asyncUtilTimeout: 5000 });

type Args = Record<string, unknown>;
let calls: { name: string; args: Args }[];
let health: ProxyHealth[];
let keyring: Map<string, AuthProfileInput> | null;  // null: no keyring answers
let releaseCapture: (() => void) | null;

const kRefusal = "Secure authentication profiles currently require a system keyring (Secret Service)";

const core: Transport = {
  async invoke(name, args: Args) {
    calls.push({ name, args });
    switch (name) {
      case "diagnose_proxy_pool":
        if ((args.proxyUrls as string).trim() === "") throw "Add at least one HTTP(S), SOCKS5 or SOCKS5H proxy URL";
        health = [
          { proxy: "http://127.0.0.1:8001", attempts: 1, successes: 1, successRate: 100, averageLatencyMs: 12, lastStatus: 200, lastError: "", updatedAt: "2026-12-15 10:00:00" },
          { proxy: "http://127.0.0.1:9", attempts: 1, successes: 0, successRate: 0, averageLatencyMs: 3, lastStatus: 0, lastError: "Connection refused", updatedAt: "2026-12-15 10:00:00" },
        ];
        return [
          { proxy: "http://127.0.0.1:8001", reachable: true, status: 200, latencyMs: 12, error: "" },
          { proxy: "http://127.0.0.1:9", reachable: false, status: 0, latencyMs: 3, error: "Connection refused" },
        ];
      case "list_proxy_health":
        return health;
      case "clear_proxy_health":
        health = [];
        return null;
      case "capture_browser_session":
        await new Promise<void>((resolve) => (releaseCapture = resolve));
        return { finalUrl: "https://shop.test/account", cookieHeader: "session=abc123", cookieCount: 1, screenshotDataUrl: "data:image/png;base64,AA==" };
      case "save_auth_profile": {
        const profile = args.profile as AuthProfileInput;
        if (profile.name.trim() === "") throw "Project and profile name are required";
        if (!keyring) throw kRefusal;
        keyring.set(profile.name.trim(), { ...profile, name: profile.name.trim() });
        return null;
      }
      case "list_auth_profiles":
        return [...(keyring?.values() ?? [])].map((p) => ({ name: p.name, loginUrl: p.loginUrl, updatedAt: "2026-12-15 10:00:00" }));
      case "load_auth_profile": {
        const found = keyring?.get(args.name as string);
        if (!found) throw "Authentication profile was not found";
        return found;
      }
      case "delete_auth_profile":
        if (!keyring?.delete(args.name as string)) throw "Authentication profile was not found";
        return null;
      case "list_crawl_config_profiles":
        return [];
    }
    throw `Command ${name} not found`;
  },
  async listen() {
    return () => {};
  },
};

let form: CrawlConfigForm;
function Harness({ initial }: { initial: CrawlConfigForm }) {
  const [config, setConfig] = useState(initial);
  form = config;
  return <CrawlConfigPanel projectId="p1" startUrl="https://shop.test/" config={config} onChange={setConfig} />;
}

beforeEach(() => {
  calls = [];
  health = [];
  keyring = new Map();
  releaseCapture = null;
  setTransport(core);
});
afterEach(cleanup);

describe("proxy test", () => {
  test("tests the list against the start URL, shows each answer and the health, and clears it", async () => {
    render(<Harness initial={{ ...DEFAULT_CONFIG, proxyUrl: "http://127.0.0.1:8001\nhttp://127.0.0.1:9" }} />);
    expect(await screen.findByText("No proxy tests recorded for this project yet.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Test proxies" }));

    const results = await screen.findByRole("table", { name: "Proxy test results" });
    const [, working, dead] = within(results).getAllByRole("row");
    expect(within(working).getAllByRole("cell").map((c) => c.textContent)).toEqual(["http://127.0.0.1:8001", "Reachable", "200", "12 ms", ""]);
    expect(within(dead).getAllByRole("cell").map((c) => c.textContent)).toEqual(["http://127.0.0.1:9", "Failed", "—", "3 ms", "Connection refused"]);
    expect(calls.find((c) => c.name === "diagnose_proxy_pool")?.args).toEqual({
      projectId: "p1",
      proxyUrls: "http://127.0.0.1:8001\nhttp://127.0.0.1:9",
      targetUrl: "https://shop.test/",
    });
    const table = await screen.findByRole("table", { name: "Proxy health" });
    expect(within(table).getAllByRole("row")[1].textContent).toContain("100%");

    fireEvent.click(screen.getByRole("button", { name: "Clear" }));
    expect(await screen.findByText("No proxy tests recorded for this project yet.")).toBeTruthy();
  });

  test("sends the target given and shows the core's message", async () => {
    render(<Harness initial={DEFAULT_CONFIG} />);
    fireEvent.change(screen.getByLabelText("Proxy test URL"), { target: { value: " https://other.test/x " } });
    fireEvent.click(screen.getByRole("button", { name: "Test proxies" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Add at least one HTTP(S), SOCKS5 or SOCKS5H proxy URL");
    expect(calls.find((c) => c.name === "diagnose_proxy_pool")?.args.targetUrl).toBe("https://other.test/x");
  });
});

describe("browser session capture", () => {
  test("replays the steps, shows the busy state, then fills Cookies and clears the form login", async () => {
    render(<Harness initial={{ ...DEFAULT_CONFIG, loginUrl: "https://shop.test/login", loginFields: "user=alice" }} />);
    expect(screen.getByText("Maximum 30 actions and 60 seconds.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Add step" }));
    fireEvent.change(screen.getByLabelText("Step 1 selector"), { target: { value: "#user" } });
    fireEvent.change(screen.getByLabelText("Step 1 value"), { target: { value: "alice" } });
    fireEvent.click(screen.getByRole("button", { name: "Add step" }));
    fireEvent.change(screen.getByLabelText("Step 2 selector"), { target: { value: "#submit" } });
    fireEvent.click(screen.getByRole("button", { name: "Capture session" }));

    expect(await screen.findByRole("button", { name: "Capturing session…" })).toHaveProperty("disabled", true);
    expect(calls.find((c) => c.name === "capture_browser_session")?.args).toEqual({
      loginUrl: "https://shop.test/login",
      actions: [{ type: "fill", selector: "#user", value: "alice" }, { type: "click", selector: "#submit" }],
    });
    releaseCapture?.();
    expect((await screen.findByRole("status")).textContent).toContain("1 cookie captured");
    expect(screen.getByText("Final URL: https://shop.test/account")).toBeTruthy();
    expect(screen.getByRole("img", { name: "Screenshot of the final page" })).toBeTruthy();
    await waitFor(() => expect(form.cookies).toBe("session=abc123"));
    expect(form.loginUrl).toBe("");
    expect(form.loginFields).toBe("");
  });

  test("stops at 30 steps and names an incomplete one without asking the core", async () => {
    render(<Harness initial={DEFAULT_CONFIG} />);
    const add = screen.getByRole("button", { name: "Add step" });
    for (let i = 0; i < 30; i += 1) fireEvent.click(add);
    expect(add).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByRole("button", { name: "Capture session" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Step 1 needs a CSS selector");
    expect(calls.some((c) => c.name === "capture_browser_session")).toBe(false);
  });
});

describe("authentication profiles", () => {
  test("saves the login, loads it back into the panel and deletes it", async () => {
    render(<Harness initial={{ ...DEFAULT_CONFIG, loginUrl: "https://shop.test/login", loginFields: "user=alice\npassword=pw", cookies: "a=1" }} />);
    expect(screen.getByText(/stored in the system keyring; SQLite keeps only the profile name and login URL/)).toBeTruthy();
    expect(await screen.findByText("No authentication profiles for this project yet.")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Authentication profile name"), { target: { value: "Shop" } });
    fireEvent.click(screen.getByRole("button", { name: "Save authentication profile" }));
    const list = await screen.findByRole("list", { name: "Saved authentication profiles" });
    expect(within(list).getByText("Shop")).toBeTruthy();
    expect(calls.find((c) => c.name === "save_auth_profile")?.args.profile).toEqual({
      projectId: "p1",
      name: "Shop",
      loginUrl: "https://shop.test/login",
      loginFields: { user: "alice", password: "pw" },
      cookies: "a=1",
    });

    fireEvent.change(screen.getByLabelText("Login URL"), { target: { value: "" } });
    fireEvent.change(screen.getByLabelText("Login form fields"), { target: { value: "" } });
    fireEvent.change(screen.getByLabelText("Cookies"), { target: { value: "" } });
    fireEvent.click(screen.getByRole("button", { name: "Load authentication profile Shop" }));
    await waitFor(() => expect(form.loginFields).toBe("user=alice\npassword=pw"));
    expect(form.loginUrl).toBe("https://shop.test/login");
    expect(form.cookies).toBe("a=1");

    fireEvent.click(screen.getByRole("button", { name: "Delete authentication profile Shop" }));
    expect(await screen.findByText("No authentication profiles for this project yet.")).toBeTruthy();
  });

  test("shows each refusal as the core words it", async () => {
    keyring = null;
    render(<Harness initial={{ ...DEFAULT_CONFIG, cookies: "a=1", loginFields: "no equals sign" }} />);
    expect(screen.getByText('Line 1 of the login form fields needs a name, "=" and a value')).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Authentication profile name"), { target: { value: "Shop" } });
    fireEvent.click(screen.getByRole("button", { name: "Save authentication profile" }));
    expect((await screen.findByRole("alert")).textContent).toBe('Line 1 of the login form fields needs a name, "=" and a value');
    fireEvent.change(screen.getByLabelText("Login form fields"), { target: { value: "" } });
    fireEvent.click(screen.getByRole("button", { name: "Save authentication profile" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe(kRefusal));
  });
});
