// @vitest-environment jsdom
// The content grade over the cloud-dev stand-in and a fake core that serves result pages: the
// profile's load and save, a benchmark that leaves failed pages out, and the messages of failures.
import { cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, describe, expect, test } from "vitest";
import { startCloudDev } from "../../../cloud-dev/src/server.js";
import { DEMO_ACCOUNT } from "../../../cloud-dev/src/store.js";
import { setCloudBaseUrl } from "../../lib/cloud";
import { setTransport } from "../../lib/invoke";
import { clearPromiseCache } from "../../lib/promiseCache";
import { kTokenKey } from "../../lib/session";
import { ContentGradeView } from "./ContentGradeView";

configure({ asyncUtilTimeout: 5000 });

let cloud: { url: string; close: () => Promise<void> };
let selected = "1";
const fetched: string[] = [];
const page = (n: number) =>
  `<html><body><h1>Audit ${n}</h1>\n<h2>Checklist</h2>\n<h2>Crawlers</h2>\n<p>${"crawler sitemap indexing ".repeat(40)} only${n}x${"z".repeat(4)}</p></body></html>`;

beforeAll(async () => {
  cloud = await startCloudDev({ port: 0 });
  setCloudBaseUrl(cloud.url);
  const reply = await fetch(`${cloud.url}/auth/login`, { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) });
  localStorage.setItem(kTokenKey, ((await reply.json()) as { token: string }).token);
  setTransport({
    async invoke(name, args) {
      if (name === "load_selected_project") return selected;
      if (name === "inspect_url_html") {
        const url = String(args.url);
        fetched.push(url);
        // Every third result cannot be read.
        if (fetched.length % 3 === 0) throw "Private, local and special-use destinations are not allowed";
        return { sourceHtml: page(fetched.length), redirectChain: [{ status: 200 }] };
      }
      throw `Command ${name} not found`;
    },
    listen: async () => () => undefined,
  });
});

afterEach(() => {
  cleanup();
  clearPromiseCache();
  selected = "1";
  fetched.length = 0;
});

afterAll(async () => {
  setTransport(null);
  await cloud.close();
});

const field = (name: string) => screen.getByRole("textbox", { name }) as HTMLInputElement;

describe("ContentGradeView", () => {
  test("an unknown project leaves the defaults and says why", async () => {
    selected = "404";
    render(<ContentGradeView />);
    await screen.findByText("ApiError: Project not found");
    expect(field("Tone").value).toBe("Clear, evidence-first and technically precise");
  });

  test("the benchmark reads the first ten results and leaves unreadable pages out", async () => {
    render(<ContentGradeView />);
    fireEvent.change(field("Target query"), { target: { value: "seo audit" } });
    fireEvent.click(screen.getByRole("button", { name: "Load competitor benchmark" }));
    await screen.findByText(/^Based on 7 retrievable TOP 10 pages: \d+ average words, 3 headings\.$/);
    expect(fetched).toHaveLength(10);
    expect(screen.getByLabelText("Missing competitor topics").textContent).toBe("crawlersitemapindexingchecklistcrawlers");
    fireEvent.change(field("Draft"), { target: { value: "A crawler checklist and sitemap notes." } });
    await waitFor(() => expect(screen.getByLabelText("Covered topics").textContent).toBe("crawlersitemapchecklist"));
  });

  test("a saved profile replaces the form with the stored one", async () => {
    render(<ContentGradeView />);
    const save = screen.getByRole("button", { name: "Save profile" }) as HTMLButtonElement;
    await waitFor(() => expect(save.disabled).toBe(false));
    fireEvent.change(field("Required terms"), { target: { value: "crawler; sitemap" } });
    fireEvent.click(save);
    await screen.findByText("Brand voice profile saved in PostgreSQL.");
    cleanup();
    render(<ContentGradeView />);
    await waitFor(() => expect(field("Required terms").value).toBe("crawler; sitemap"));
  });
});
