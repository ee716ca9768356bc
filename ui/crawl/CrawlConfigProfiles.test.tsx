// @vitest-environment jsdom
// The profile section against a fake core that keeps profiles as the core does.
import { cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { setTransport, type Transport } from "../lib/invoke";
import type { CrawlConfigProfile } from "./api";
import { CrawlConfigProfiles } from "./CrawlConfigProfiles";
import { DEFAULT_CONFIG, type CrawlConfigForm } from "./crawlLogic";

configure({ asyncUtilTimeout: 5000 });

type Args = Record<string, unknown>;
let profiles: CrawlConfigProfile[];
let failList: string | null;
let nextId: number;

const core: Transport = {
  async invoke(name, args: Args) {
    if (name === "list_crawl_config_profiles") {
      if (failList) throw failList;
      return profiles.filter((p) => p.projectId === args.projectId);
    }
    if (name === "save_crawl_config_profile") {
      const text = args.configJson as string;
      for (const key of ["cookies", "loginFields", "customHeaders", "proxyUrl"]) {
        if (key in JSON.parse(text)) throw `Crawl profiles must not contain secret field ${key}`;
      }
      const trimmed = (args.name as string).trim();
      if (trimmed === "") throw "Project and profile name are required";
      const existing = profiles.find((p) => p.name === trimmed);
      if (existing) existing.configJson = text;
      else profiles.unshift({ id: nextId++, projectId: args.projectId as string, name: trimmed, configJson: text, updatedAt: "2026-12-15 09:30:00" });
      return existing?.id ?? nextId - 1;
    }
    if (name === "delete_crawl_config_profile") {
      profiles = profiles.filter((p) => !(p.id === args.profileId && p.projectId === args.projectId));
      return null;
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
  return (
    <>
      <input aria-label="User agent" value={config.userAgent} onChange={(e) => setConfig({ ...config, userAgent: e.target.value })} />
      <CrawlConfigProfiles projectId="p1" config={config} onLoad={setConfig} />
    </>
  );
}

beforeEach(() => {
  profiles = [];
  failList = null;
  nextId = 1;
  setTransport(core);
});
afterEach(cleanup);

describe("CrawlConfigProfiles", () => {
  test("saves, loads back over changed fields, keeps the secrets and deletes", async () => {
    render(<Harness initial={{ ...DEFAULT_CONFIG, userAgent: "NightlyBot", maxDepth: "3", cookies: "a=b", proxyUrl: "http://p:1" }} />);
    expect(await screen.findByText("No saved profiles for this project yet.")).toBeTruthy();
    expect(screen.getByText(/not kept in profiles/)).toBeTruthy();

    fireEvent.change(screen.getByLabelText("Profile name"), { target: { value: " Nightly " } });
    fireEvent.click(screen.getByRole("button", { name: "Save profile" }));
    const list = await screen.findByRole("list", { name: "Saved profiles" });
    expect(within(list).getByText("Nightly")).toBeTruthy();
    expect(JSON.parse(profiles[0].configJson)).toMatchObject({ userAgent: "NightlyBot", maxDepth: "3" });
    expect(profiles[0].configJson).not.toContain("a=b");

    fireEvent.change(screen.getByLabelText("User agent"), { target: { value: "Changed" } });
    fireEvent.click(screen.getByRole("button", { name: "Load Nightly" }));
    await waitFor(() => expect(form.userAgent).toBe("NightlyBot"));
    expect(form.cookies).toBe("a=b");
    expect(form.proxyUrl).toBe("http://p:1");
    expect(screen.getByRole("status").textContent).toBe('Loaded profile "Nightly".');

    fireEvent.click(screen.getByRole("button", { name: "Delete Nightly" }));
    expect(await screen.findByText("No saved profiles for this project yet.")).toBeTruthy();
    expect(profiles).toEqual([]);
  });

  test("shows the core's messages", async () => {
    failList = "no such table: crawl_config_profiles";
    render(<Harness initial={DEFAULT_CONFIG} />);
    expect((await screen.findByRole("alert")).textContent).toBe("no such table: crawl_config_profiles");
  });

  test("a profile that does not read leaves the form as it was", async () => {
    profiles = [{ id: 7, projectId: "p1", name: "Broken", configJson: "[1]", updatedAt: "2026-12-15 09:30:00" }];
    render(<Harness initial={{ ...DEFAULT_CONFIG, userAgent: "Kept" }} />);
    fireEvent.click(await screen.findByRole("button", { name: "Load Broken" }));
    expect((await screen.findByRole("alert")).textContent).toBe("The saved profile is not a crawl configuration");
    expect(form.userAgent).toBe("Kept");
  });
});
