// @vitest-environment jsdom
// The Projects tab against the cloud stand-in on loopback and a fake core bridge that keeps the
// local settings in memory.
import { cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { startCloudDev } from "../../cloud-dev/src/server.js";
import { DEMO_ACCOUNT, Store } from "../../cloud-dev/src/store.js";
import { setCloudBaseUrl } from "../lib/cloud";
import { setTransport, type Transport } from "../lib/invoke";
import { kTokenKey } from "../lib/session";
import { ProjectsView } from "./ProjectsView";

configure({ asyncUtilTimeout: 5000 });

interface CloudUser {
  projects: { id: string; name: string; domain: string; market: string }[];
}
let cloud: { url: string; close: () => Promise<void> };
let store: Store & { users: Map<string, CloudUser>; addProject: (user: CloudUser, fields: object) => { id: string } };
let calls: [string, Record<string, unknown>][] = [];
let core: {
  selected: string;
  properties: Map<string, { gscProperty: string; ga4Property: string }>;
  deleteFailure: string;
};
let events: [string, unknown][] = [];

const bridge: Transport = {
  async invoke(name, args) {
    calls.push([name, args]);
    const id = String(args.projectId ?? "");
    switch (name) {
      case "load_project_google_properties":
        return core.properties.get(id) ?? { gscProperty: "", ga4Property: "" };
      case "save_project_google_properties":
        core.properties.set(id, { gscProperty: String(args.gscProperty), ga4Property: String(args.ga4Property) });
        return null;
      case "load_project_export_settings":
        return { saveToDirectory: false, directory: "relative/folder" };
      case "save_project_export_settings":
        if (args.saveToDirectory && !String(args.directory).startsWith("/")) throw "Export directory must be an absolute path";
        return null;
      case "load_selected_project":
        return core.selected;
      case "save_selected_project":
        core.selected = id;
        return null;
      case "plugin:opener|open_url":
        return null;
      case "delete_project_data":
        if (core.deleteFailure) throw core.deleteFailure;
        return null;
      default:
        throw `Command ${name} not found`;
    }
  },
  listen: async () => () => undefined,
};

const demo = () => store.users.get(DEMO_ACCOUNT.email)!;
const recordEvent = (event: Event) => events.push([event.type, (event as CustomEvent).detail]);

beforeAll(() => {
  setTransport(bridge);
  window.addEventListener("seo-project-deleted", recordEvent);
  window.addEventListener("quillon-project-change", recordEvent);
});
afterAll(() => {
  setTransport(null);
  window.removeEventListener("seo-project-deleted", recordEvent);
  window.removeEventListener("quillon-project-change", recordEvent);
});
beforeEach(async () => {
  store = new Store() as typeof store;
  store.addProject(demo(), { name: "Blog", domain: "https://blog.example" });
  store.addProject(demo(), { name: "Docs", domain: "https://docs.example" });
  cloud = await startCloudDev({ port: 0, store });
  const reply = await fetch(cloud.url + "/auth/login", { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) });
  localStorage.clear();
  localStorage.setItem(kTokenKey, (await reply.json()).token);
  // The new address only once the new token is in: a call still running from the last test that
  // reached this stand-in with the last token would be refused and end the session.
  setCloudBaseUrl(cloud.url);
  calls = [];
  events = [];
  core = {
    selected: "2",
    properties: new Map([
      ["1", { gscProperty: "sc-domain:demo", ga4Property: "properties/1" }],
      ["2", { gscProperty: " ", ga4Property: "properties/2" }],
    ]),
    deleteFailure: "",
  };
});
afterEach(async () => {
  cleanup();
  await cloud.close();
});

const card = (name: string) => screen.getByRole("article", { name });

async function openView() {
  render(<ProjectsView />);
  await waitFor(() => expect(within(card("Demo Shop")).getByText("2/2")).toBeTruthy());
}

describe("cards", () => {
  test("each card shows its Google setup from the stored properties; blanks count as unset", async () => {
    await openView();
    expect(within(card("Demo Shop")).getByText("Google configured")).toBeTruthy();
    expect(within(card("Demo Shop")).getByText("2/2")).toBeTruthy();
    expect(within(card("Blog")).getByText("Google setup")).toBeTruthy();
    expect(within(card("Blog")).getByText("1/2")).toBeTruthy();
    expect(within(card("Blog")).getByRole("link", { name: "https://blog.example" }).getAttribute("target")).toBe("_blank");
  });
});

describe("adding", () => {
  test.each([
    ["HTTP://DEMO-SHOP.EXAMPLE", "A project with this website URL already exists in your account"],
    ["demo-shop.example/", "A project with this website URL already exists in your account"],
  ])("%s is refused as a duplicate", async (typed, message) => {
    await openView();
    fireEvent.click(screen.getByRole("button", { name: "Add project" }));
    const dialog = screen.getByRole("dialog", { name: "Add a website" });
    fireEvent.change(within(dialog).getByLabelText("Project name"), { target: { value: "Again" } });
    fireEvent.change(within(dialog).getByLabelText("Website URL"), { target: { value: typed } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Create project" }));
    expect(await within(dialog).findByText(message)).toBeTruthy();
    expect(demo().projects).toHaveLength(3);
  });

  test("field errors show once touched and a valid website is created with its origin", async () => {
    await openView();
    fireEvent.click(screen.getByRole("button", { name: "Add project" }));
    const dialog = screen.getByRole("dialog", { name: "Add a website" });
    const create = within(dialog).getByRole("button", { name: "Create project" }) as HTMLButtonElement;
    expect(within(dialog).queryByText("Project name is required.")).toBeNull();
    expect(create.disabled).toBe(true);
    fireEvent.blur(within(dialog).getByLabelText("Project name"));
    expect(within(dialog).getByText("Project name is required.")).toBeTruthy();
    fireEvent.change(within(dialog).getByLabelText("Website URL"), { target: { value: "localhost" } });
    expect(within(dialog).getByText("Enter a valid public domain, for example example.com.")).toBeTruthy();
    fireEvent.change(within(dialog).getByLabelText("Project name"), { target: { value: "Shop" } });
    fireEvent.change(within(dialog).getByLabelText("Website URL"), { target: { value: "Shop.Example" } });
    expect((within(dialog).getByLabelText("Website URL") as HTMLInputElement).value).toBe("shop.example");
    fireEvent.click(create);
    await screen.findByRole("article", { name: "Shop" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(demo().projects.at(-1)).toMatchObject({ name: "Shop", domain: "https://shop.example", language: "English", market: "Global" });
  });

  test("closing the dialog keeps what was typed and forgets only the touched marks", async () => {
    await openView();
    fireEvent.click(screen.getByRole("button", { name: "Add project" }));
    let dialog = screen.getByRole("dialog", { name: "Add a website" });
    fireEvent.change(within(dialog).getByLabelText("Website URL"), { target: { value: "shop" } });
    expect(within(dialog).getByText("Enter a valid public domain, for example example.com.")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Close" }));
    fireEvent.click(screen.getByRole("button", { name: "Add project" }));
    dialog = screen.getByRole("dialog", { name: "Add a website" });
    expect((within(dialog).getByLabelText("Website URL") as HTMLInputElement).value).toBe("shop");
    expect(within(dialog).queryByText("Enter a valid public domain, for example example.com.")).toBeNull();
  });
});

describe("project settings", () => {
  test("the save runs service, export folder, properties in order and stops at the core's refusal", async () => {
    await openView();
    fireEvent.click(screen.getByRole("button", { name: "Configure Blog" }));
    const dialog = await screen.findByRole("dialog", { name: "Blog settings" });
    fireEvent.change(within(dialog).getByLabelText("Market"), { target: { value: "Nordics" } });
    fireEvent.click(within(dialog).getByLabelText("Save exports directly to a folder"));
    expect(within(dialog).getByText("Yes")).toBeTruthy();
    calls = [];
    fireEvent.click(within(dialog).getByRole("button", { name: "Save project settings" }));
    expect(await within(dialog).findByText("Export directory must be an absolute path")).toBeTruthy();
    expect(demo().projects[1].market).toBe("Nordics");
    expect(calls.map(([name]) => name)).toEqual(["save_project_export_settings"]);
    expect(screen.getByRole("dialog", { name: "Blog settings" })).toBeTruthy();
  });

  test("a domain that is no website root is refused before anything is sent", async () => {
    await openView();
    fireEvent.click(screen.getByRole("button", { name: "Configure Docs" }));
    const dialog = await screen.findByRole("dialog", { name: "Docs settings" });
    fireEvent.change(within(dialog).getByLabelText("Website URL"), { target: { value: "https://docs.example/guide" } });
    calls = [];
    fireEvent.click(within(dialog).getByRole("button", { name: "Save project settings" }));
    expect(await within(dialog).findByText("Enter the website root without a path, query or fragment.")).toBeTruthy();
    expect(calls).toEqual([]);
    expect(demo().projects[2].domain).toBe("https://docs.example");
  });
});

describe("Google in the project settings", () => {
  interface GoogleUser {
    google: { gsc: boolean; ga4: boolean; pending: boolean };
  }
  const google = () => (store.users.get(DEMO_ACCOUNT.email) as unknown as GoogleUser).google;

  test("connecting opens the consent page and the polling stops once both services are connected", async () => {
    const statusChecks: number[] = [];
    const originalFetch = globalThis.fetch;
    globalThis.fetch = ((input: RequestInfo | URL, init?: RequestInit) => {
      if (String(input).includes("/integrations/google/status")) statusChecks.push(Date.now());
      return originalFetch(input, init);
    }) as typeof fetch;
    try {
      await openView();
      fireEvent.click(screen.getByRole("button", { name: "Configure Docs" }));
      const dialog = await screen.findByRole("dialog", { name: "Docs settings" });
      expect(within(dialog).getAllByText("Not connected")).toHaveLength(2);
      expect(within(dialog).getAllByText("Connect Google to select a property.")).toHaveLength(2);
      fireEvent.click(within(dialog).getByRole("button", { name: "Connect Google" }));
      await waitFor(() => expect(within(dialog).getAllByText("Connected")).toHaveLength(2));
      const opened = calls.filter(([name]) => name === "plugin:opener|open_url");
      expect(opened).toHaveLength(1);
      expect(String(opened[0][1].url)).toMatch(/^https:\/\//);
      await waitFor(() => expect(within(dialog).getByRole("button", { name: "Reconnect Google" })).toBeTruthy());
      const ga4 = within(dialog).getByRole("button", { name: "Google Analytics 4 property" }) as HTMLButtonElement;
      await waitFor(() => expect(ga4.disabled).toBe(false));
      fireEvent.click(ga4);
      expect(await screen.findByRole("option", { name: /Demo Shop app/ })).toBeTruthy();
      const checks = statusChecks.length;
      await new Promise((resolve) => setTimeout(resolve, 3000));
      expect(statusChecks.length).toBe(checks);
    } finally {
      globalThis.fetch = originalFetch;
    }
  });

  test("a disconnect empties the choice, and closing without saving keeps the stored property", async () => {
    google().gsc = true;
    google().ga4 = true;
    await openView();
    fireEvent.click(screen.getByRole("button", { name: "Configure Demo Shop" }));
    const dialog = await screen.findByRole("dialog", { name: "Demo Shop settings" });
    await waitFor(() => expect(within(dialog).getByRole("button", { name: "Google Search Console property" }).textContent).toBe("sc-domain:demo"));
    fireEvent.click(within(dialog).getByRole("button", { name: "Disconnect Google Search Console" }));
    await waitFor(() => expect(within(dialog).getByText("Not connected")).toBeTruthy());
    expect(google().gsc).toBe(false);
    expect(within(dialog).queryByRole("button", { name: "Google Search Console property" })).toBeNull();
    fireEvent.click(within(dialog).getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(core.properties.get("1")).toEqual({ gscProperty: "sc-domain:demo", ga4Property: "properties/1" });
    expect(calls.some(([name]) => name === "save_project_google_properties")).toBe(false);
  });
});

describe("deleting", () => {
  async function deleteProject(name: string) {
    fireEvent.click(screen.getByRole("button", { name: `Delete ${name}` }));
    const dialog = screen.getByRole("dialog", { name: "Delete project?" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete permanently" }));
    expect(screen.getByRole("alert").textContent).toContain("Deleting project");
    await waitFor(() => expect(screen.queryByRole("article", { name })).toBeNull());
  }

  const order = (name: string) => calls.map(([command]) => command).filter((command) => command !== "load_project_google_properties");

  test("the selected project goes everywhere and the selection moves to the first remaining project", async () => {
    localStorage.setItem("seo-onboarding-status-v2-2", "{}");
    localStorage.setItem("seo-onboarding-draft-v1", JSON.stringify({ projectId: 2 }));
    await openView();
    calls = [];
    await deleteProject("Blog");
    expect(order("Blog")).toEqual(["delete_project_data", "load_selected_project", "save_selected_project"]);
    expect(calls).toContainEqual(["delete_project_data", { projectId: "2" }]);
    expect(core.selected).toBe("1");
    expect(events).toEqual([
      ["seo-project-deleted", { projectId: "2", nextProjectId: "1" }],
      ["quillon-project-change", { projectId: "1" }],
    ]);
    expect(localStorage.getItem("seo-onboarding-status-v2-2")).toBeNull();
    expect(localStorage.getItem("seo-onboarding-draft-v1")).toBeNull();
    expect(demo().projects.map((p) => p.name)).toEqual(["Demo Shop", "Docs"]);
  });

  test("deleting another project keeps the selection; a local failure is reported after the deletion", async () => {
    core.deleteFailure = "database is locked";
    await openView();
    await deleteProject("Docs");
    expect(core.selected).toBe("2");
    expect(events[0]).toEqual(["seo-project-deleted", { projectId: "3", nextProjectId: "2" }]);
    expect(await screen.findByText("Project was deleted, but some local data could not be removed: database is locked")).toBeTruthy();
  });

  test("a refusal of the service touches nothing local and brings the confirmation back", async () => {
    await openView();
    demo().projects.splice(2);
    calls = [];
    fireEvent.click(screen.getByRole("button", { name: "Delete Docs" }));
    fireEvent.click(within(screen.getByRole("dialog", { name: "Delete project?" })).getByRole("button", { name: "Delete permanently" }));
    const dialog = await screen.findByRole("dialog", { name: "Delete project?" });
    expect(await within(dialog).findByText("Project not found")).toBeTruthy();
    expect(calls.filter(([name]) => name !== "load_project_google_properties")).toEqual([]);
    expect(card("Docs")).toBeTruthy();
    expect(events).toEqual([]);
  });

  test("deleting the last project leaves no selection", async () => {
    demo().projects.splice(1);
    core.selected = "1";
    render(<ProjectsView />);
    await waitFor(() => expect(within(card("Demo Shop")).getByText("2/2")).toBeTruthy());
    await deleteProject("Demo Shop");
    expect(core.selected).toBe("");
    expect(events).toEqual([
      ["seo-project-deleted", { projectId: "1", nextProjectId: "" }],
      ["quillon-project-change", { projectId: "" }],
    ]);
  });
});
