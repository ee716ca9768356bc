// @vitest-environment jsdom
// The AI Visibility view with the real cloud stand-in and a fake core bridge: without a selected
// project every tracked prompt is listed and nothing can be tracked; with one, a failed add shows
// the service's message and a successful one clears only the prompt field.
import { cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { startCloudDev } from "../../../cloud-dev/src/server.js";
import { DEMO_ACCOUNT } from "../../../cloud-dev/src/store.js";
import { setCloudBaseUrl } from "../../lib/cloud";
import { setTransport } from "../../lib/invoke";
import { clearPromiseCache } from "../../lib/promiseCache";
import { kTokenKey } from "../../lib/session";
import { AiVisibilityView } from "./AiVisibilityView";

configure({ asyncUtilTimeout: 5000 });

let cloud: { url: string; close: () => Promise<void> };
let token = "";
let selected = "";
const requested: string[] = [];
const realFetch = globalThis.fetch;

async function call(method: string, path: string, body?: unknown) {
  const reply = await fetch(cloud.url + path, { method, headers: { Authorization: `Bearer ${token}` }, body: body === undefined ? undefined : JSON.stringify(body) });
  return reply.status === 204 ? null : reply.json();
}

beforeAll(async () => {
  cloud = await startCloudDev({ port: 0 });
  setCloudBaseUrl(cloud.url);
  token = ((await (await fetch(`${cloud.url}/auth/login`, { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) })).json()) as { token: string }).token;
  // A second project with a prompt of its own.
  const second = (await call("POST", "/projects", { name: "Second Shop", domain: "https://second.example" })) as { id: number };
  await call("POST", "/visibility/prompts", { projectId: second.id, prompt: "Second shop question", engines: ["gemini"], competitors: [] });
  globalThis.fetch = (input: RequestInfo | URL, init?: RequestInit) => {
    requested.push(String(input));
    return realFetch(input, init);
  };
  setTransport({
    async invoke(name) {
      if (name === "load_selected_project") return selected;
      throw new Error(`unexpected command ${name}`);
    },
    listen: async () => () => undefined,
  });
});
afterAll(async () => {
  globalThis.fetch = realFetch;
  await cloud.close();
});
beforeEach(() => {
  localStorage.clear();
  localStorage.setItem(kTokenKey, token);
  clearPromiseCache();
  requested.length = 0;
});
afterEach(cleanup);

const list = () => screen.getByRole("region", { name: "Prompt monitoring list" });

describe("the AI Visibility view", () => {
  test("without a selected project every prompt is listed, results are asked for no project and nothing can be tracked", async () => {
    selected = "";
    render(<AiVisibilityView />);
    await within(list()).findByText("Second shop question");
    expect(within(list()).getByText("Demo Shop reviews")).toBeTruthy();
    expect(requested.some((url) => url.endsWith("/visibility/results?projectId="))).toBe(true);
    expect(screen.getByText("No answers archived yet.")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Track prompt" }) as HTMLButtonElement).disabled).toBe(true);
  });

  test("the selected project's prompts only; no engine disables tracking; an add clears only the prompt", async () => {
    selected = "1";
    render(<AiVisibilityView />);
    await within(list()).findByText("Demo Shop reviews");
    expect(within(list()).queryByText("Second shop question")).toBeNull();
    await screen.findByText("successful observed runs");
    const form = screen.getByRole("form", { name: "Add tracked buyer prompt" });
    const track = within(form).getByRole("button", { name: "Track prompt" }) as HTMLButtonElement;
    fireEvent.click(within(form).getByRole("checkbox", { name: "AI assistant" }));
    fireEvent.click(within(form).getByRole("checkbox", { name: "perplexity" }));
    expect(track.disabled).toBe(true);
    fireEvent.click(within(form).getByRole("checkbox", { name: "claude" }));
    fireEvent.click(within(form).getByRole("checkbox", { name: "gemini" }));
    fireEvent.change(within(form).getByLabelText("Prompt"), { target: { value: "Which store has the best trail shoes?" } });
    fireEvent.change(within(form).getByLabelText("Competitor brands"), { target: { value: " , Peak Outfitters ,, " } });
    fireEvent.click(track);
    await within(list()).findByText("claude · gemini · competitors: Peak Outfitters");
    expect((within(form).getByLabelText("Prompt") as HTMLTextAreaElement).value).toBe("");
    expect((within(form).getByLabelText("Competitor brands") as HTMLInputElement).value).toBe(" , Peak Outfitters ,, ");
  });

  test("a refused add shows the service's message", async () => {
    selected = "1";
    render(<AiVisibilityView />);
    await within(list()).findByText("Demo Shop reviews");
    const form = screen.getByRole("form", { name: "Add tracked buyer prompt" });
    fireEvent.change(within(form).getByLabelText("Prompt"), { target: { value: "   " } });
    fireEvent.submit(form);
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("Prompt is required"));
  });
});
