// @vitest-environment jsdom
// The writing desk over the cloud-dev stand-in and a fake core with a three-page crawl: failures
// keep the draft and say why, the inventory feeds the linking plan, and only the open, unchanged
// version may go to the CMS.
import { cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, describe, expect, test } from "vitest";
import { startCloudDev } from "../../../cloud-dev/src/server.js";
import { DEMO_ACCOUNT } from "../../../cloud-dev/src/store.js";
import { setCloudBaseUrl } from "../../lib/cloud";
import { setTransport } from "../../lib/invoke";
import { clearPromiseCache } from "../../lib/promiseCache";
import { kTokenKey } from "../../lib/session";
import { ContentOptimizerView } from "./ContentOptimizerView";

configure({ asyncUtilTimeout: 5000 });

let cloud: { url: string; close: () => Promise<void> };
let selected = "1";
const rows = [
  { url: "https://shop.test/", title: "Shop", h1: "Shop", wordCount: 200 },
  { url: "https://shop.test/crawl-budget", title: "Crawl budget basics", h1: "Crawl budget", wordCount: 900 },
];

beforeAll(async () => {
  cloud = await startCloudDev({ port: 0 });
  setCloudBaseUrl(cloud.url);
  const reply = await fetch(`${cloud.url}/auth/login`, { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) });
  localStorage.setItem(kTokenKey, ((await reply.json()) as { token: string }).token);
  setTransport({
    async invoke(name) {
      if (name === "load_selected_project") return selected;
      if (name === "load_latest_crawl") return rows;
      throw `Command ${name} not found`;
    },
    listen: async () => () => undefined,
  });
});

afterEach(() => {
  cleanup();
  clearPromiseCache();
  selected = "1";
});

afterAll(async () => {
  setTransport(null);
  await cloud.close();
});

const editor = () => screen.getByRole("textbox", { name: "Draft" }) as HTMLTextAreaElement;
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

describe("ContentOptimizerView", () => {
  test("a failed generation keeps the draft and shows the service's message", async () => {
    render(<ContentOptimizerView />);
    fireEvent.change(editor(), { target: { value: "# My draft" } });
    fireEvent.click(button("Outline"));
    await screen.findByText("topic is required");
    expect(editor().value).toBe("# My draft");
  });

  test("the crawl's pages make the inventory: the linking plan links them, and a close page blocks", async () => {
    render(<ContentOptimizerView />);
    fireEvent.change(screen.getByRole("textbox", { name: "Topic or primary keyword" }), { target: { value: "Crawl budget" } });
    fireEvent.change(editor(), { target: { value: "Crawl budget basics for shops" } });
    await waitFor(() => expect(button("Internal links").disabled).toBe(false));
    await screen.findByText("100% overlap: https://shop.test/crawl-budget");
    fireEvent.click(button("Internal links"));
    await screen.findByText(/^internal linking plan .* generated from supplied evidence\.$/);
    expect(editor().value.match(/https:\/\/\S+/g)).toEqual(["https://shop.test/", "https://shop.test/crawl-budget"]);
  });

  test("without a project the inventory is empty and the crawl gate passes", async () => {
    selected = "";
    render(<ContentOptimizerView />);
    fireEvent.change(editor(), { target: { value: "Some text" } });
    await screen.findByText("No crawl inventory");
    expect(button("Internal links").disabled).toBe(true);
  });

  test("a saved version is the open one; others ask to be opened, and blocked gates stop the CMS", async () => {
    render(<ContentOptimizerView />);
    fireEvent.change(screen.getByRole("textbox", { name: "Topic or primary keyword" }), { target: { value: "Unit desk topic" } });
    fireEvent.change(editor(), { target: { value: "First text" } });
    // The crawl has arrived, so the project is known.
    await screen.findByText(/% overlap: /);
    fireEvent.click(button("Save version"));
    await screen.findByText("Version saved");
    fireEvent.change(editor(), { target: { value: "Second text" } });
    fireEvent.click(button("Save version"));
    const documents = screen.getByRole("region", { name: "Saved documents" });
    await within(documents).findByText(/^brief · version 2 · /);
    const items = within(documents).getAllByRole("listitem").filter((item) => item.textContent?.includes("Unit desk topic"));
    const newest = items.find((item) => item.textContent?.includes("version 2"))!;
    const older = items.find((item) => item.textContent?.includes("version 1"))!;
    expect(within(older).getByText("Open to check gates")).toBeTruthy();
    expect(within(newest).queryByText("Open to check gates")).toBeNull();
    // The open version's gates fail, so its button stays disabled too.
    expect((within(newest).getByRole("button", { name: "CMS draft" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(within(older).getByRole("button", { name: "Open" }));
    expect(editor().value).toBe("First text");
    expect(within(newest).getByText("Open to check gates")).toBeTruthy();
  });
});
