// @vitest-environment jsdom
// The Toolbench view with the real cloud stand-in (extraction schemas) and a fake core bridge.
import { cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { startCloudDev } from "../../cloud-dev/src/server.js";
import { DEMO_ACCOUNT } from "../../cloud-dev/src/store.js";
import { setCloudBaseUrl } from "../lib/cloud";
import { setTransport } from "../lib/invoke";
import { clearPromiseCache } from "../lib/promiseCache";
import { kTokenKey } from "../lib/session";
import { ToolbenchView } from "./ToolbenchView";

configure({ asyncUtilTimeout: 5000 });

let cloud: { url: string; close: () => Promise<void> };
let token = "";
let selected: string | null = "1";
let inspected: Record<string, unknown>[] = [];
let screenshotRefusal = "";

const page = (title: string) => `<html><head><title>${title}</title><meta name="description" content="About ${title}"></head><body></body></html>`;

beforeAll(async () => {
  cloud = await startCloudDev({ port: 0 });
  setCloudBaseUrl(cloud.url);
  const reply = await fetch(`${cloud.url}/auth/login`, { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) });
  token = ((await reply.json()) as { token: string }).token;
  setTransport({
    async invoke(name, args) {
      if (name === "load_selected_project") return selected;
      if (name === "load_latest_crawl") return [];
      if (name === "inspect_url_html") {
        inspected.push(args);
        const url = String(args.url);
        if (url.includes("down")) throw "Request failed: connection refused";
        const rendered = args.renderJavascript ? `<html><body><h1 id="top">Rendered</h1><script>x()</script></body></html>` : "";
        return { sourceHtml: page(url.slice(-1)), renderedHtml: rendered, finalUrl: url, redirectChain: [], extractionResult: null };
      }
      if (name === "capture_url_screenshot") {
        if (screenshotRefusal) throw screenshotRefusal;
        return "data:image/png;base64,iVBORw0KGgo=";
      }
      throw `unexpected command ${name}`;
    },
    listen: async () => () => undefined,
  });
});
afterAll(() => cloud.close());

beforeEach(() => {
  localStorage.setItem(kTokenKey, token);
  clearPromiseCache();
  selected = "1";
  inspected = [];
  screenshotRefusal = "";
});
afterEach(cleanup);

const urls = () => screen.getByRole("textbox", { name: "URLs, one per line" });
const tab = (name: string) => screen.getByRole("tab", { name });
const results = () => screen.getByRole("table", { name: "Inspection results" });

describe("ToolbenchView", () => {
  test("List Mode inspects each non-blank line in turn; a failure is a row with status 0", async () => {
    render(<ToolbenchView />);
    fireEvent.change(urls(), { target: { value: "https://a.example/a\n\n  https://down.example/b \n" } });
    fireEvent.click(screen.getByRole("button", { name: "Inspect URLs" }));
    await screen.findByRole("button", { name: "Inspect URLs" });
    await waitFor(() => expect(within(results()).getAllByRole("row")).toHaveLength(3));
    const cells = within(results()).getAllByRole("row").map((row) => within(row).queryAllByRole("cell").map((c) => c.textContent));
    expect(cells[1]).toEqual(["https://a.example/a", "200", "https://a.example/a", "a", "", "a"]);
    expect(cells[2]).toEqual(["https://down.example/b", "0", "", "", "", "Request failed: connection refused"]);
    expect(within(results()).getAllByRole("columnheader").map((h) => h.textContent)).toContain("Extracted value");
    expect(inspected.map((args) => args.renderJavascript)).toEqual([false, false]);
  });

  test("an invalid regex blocks Extraction but List Mode still runs it", async () => {
    render(<ToolbenchView />);
    fireEvent.change(urls(), { target: { value: "https://a.example/a" } });
    fireEvent.click(tab("Extraction"));
    fireEvent.click(screen.getByRole("button", { name: "Extraction type" }));
    fireEvent.click(screen.getByRole("option", { name: "Regular expression" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Regex pattern" }), { target: { value: "(" } });
    expect(screen.getByRole("button", { name: "Inspect URLs" })).toHaveProperty("disabled", true);
    expect(screen.getByRole("status").textContent).not.toBe("");
    fireEvent.click(tab("List Mode"));
    fireEvent.click(screen.getByRole("button", { name: "Inspect URLs" }));
    await waitFor(() => expect(within(results()).getAllByRole("row")).toHaveLength(2));
    expect(within(within(results()).getAllByRole("row")[1]).getAllByRole("cell")[1].textContent).toBe("0");
  });

  test("a schema is saved, listed as name · mode, chosen back and deleted", async () => {
    render(<ToolbenchView />);
    fireEvent.click(tab("Extraction"));
    fireEvent.change(screen.getByRole("textbox", { name: "CSS selector" }), { target: { value: "meta[name=description]" } });
    const save = screen.getByRole("button", { name: "Save schema" });
    expect(save).toHaveProperty("disabled", true);
    fireEvent.change(screen.getByRole("textbox", { name: "Schema name" }), { target: { value: " Description " } });
    await waitFor(() => expect(save).toHaveProperty("disabled", false));
    fireEvent.click(save);
    await waitFor(() => expect(screen.getByRole("button", { name: "Saved project schema" }).textContent).toBe("Description · CSS"));

    fireEvent.change(screen.getByRole("textbox", { name: "CSS selector" }), { target: { value: "h1" } });
    fireEvent.click(screen.getByRole("button", { name: "Saved project schema" }));
    fireEvent.click(screen.getByRole("option", { name: "Description · CSS" }));
    expect(screen.getByRole("textbox", { name: "CSS selector" })).toHaveProperty("value", "meta[name=description]");

    fireEvent.click(screen.getByRole("button", { name: "Delete extraction schema" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Saved project schema" }).textContent).toBe("Choose a reusable schema"));
    expect(screen.getByRole("textbox", { name: "Schema name" })).toHaveProperty("value", "");
  });

  test("the picker shows both panes, or only the error when the screenshot is refused", async () => {
    render(<ToolbenchView />);
    fireEvent.click(tab("Extraction"));
    const open = screen.getByRole("button", { name: "Open visual CSS picker" });
    expect(open).toHaveProperty("disabled", true);
    fireEvent.change(urls(), { target: { value: "\n https://a.example/a \nhttps://a.example/b" } });
    fireEvent.click(open);
    await screen.findByRole("img", { name: "Rendered page screenshot" });
    const frame = screen.getByTitle("Visual CSS selector picker") as HTMLIFrameElement;
    expect(frame.getAttribute("sandbox")).toBe("allow-same-origin");
    expect(frame.getAttribute("srcdoc")).toContain('<h1 id="top">Rendered</h1>');
    expect(frame.getAttribute("srcdoc")).not.toContain("<script");
    expect(inspected.at(-1)).toEqual({ url: "https://a.example/a", renderJavascript: true, extractionScript: null });
    screen.getByRole("button", { name: "Export screenshot PNG" });

    screenshotRefusal = "URL resolves to a private or local network address";
    fireEvent.click(screen.getByRole("button", { name: "Open visual CSS picker" }));
    expect((await screen.findByRole("alert")).textContent).toBe(screenshotRefusal);
    await waitFor(() => expect(screen.queryByRole("img", { name: "Rendered page screenshot" })).toBeNull());
    expect(screen.queryByTitle("Visual CSS selector picker")).toBeNull();
    expect(screen.queryByRole("button", { name: "Export screenshot PNG" })).toBeNull();
  });

  test("without a project nothing loads and a schema cannot be saved", async () => {
    selected = null;
    render(<ToolbenchView />);
    fireEvent.click(tab("Sitemap"));
    await screen.findByText("0 eligible URLs");
    fireEvent.click(tab("Extraction"));
    fireEvent.change(screen.getByRole("textbox", { name: "Schema name" }), { target: { value: "Price" } });
    expect(screen.getByRole("button", { name: "Save schema" })).toHaveProperty("disabled", true);
    fireEvent.click(tab("Crawl Graph"));
    expect(screen.getByRole("button", { name: "Export full GraphML" })).toHaveProperty("disabled", true);
  });
});
