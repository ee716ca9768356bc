// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { NOTICE_EVENT, setCloudBaseUrl } from "./cloud";
import { setTransport, type Transport } from "./invoke";
import { prefixExportFileName, resetExportProjectList, saveProjectExport } from "./projectExport";

describe("saveProjectExport", () => {
  let calls: [string, Record<string, unknown>][];
  let settings: { saveToDirectory: boolean; directory: string };
  let dialogPath: string | null;
  let notices: { message: string; level: string; action?: { label: string; onClick: () => void } }[];
  let openRefusal: string | null;
  const onNotice = (event: Event) => notices.push((event as CustomEvent).detail);
  let server: { close: () => void };
  let door: "window" | "serve";

  beforeEach(async () => {
    calls = [];
    notices = [];
    dialogPath = "/home/u/Downloads/x.csv";
    openRefusal = null;
    settings = { saveToDirectory: false, directory: "" };
    door = "window";
    resetExportProjectList();
    const bridge: Transport = {
      get door() {
        return door;
      },
      async invoke(name, args) {
        calls.push([name, args]);
        if (name === "load_project_export_settings") return settings;
        if (name === "export_analysis_file") return `/exports/${args.fileName}`;
        if (name === "save_export_file") return dialogPath;
        if (name === "plugin:opener|open_path") {
          if (openRefusal) throw openRefusal;
          return null;
        }
        throw `Command ${name} not found`;
      },
      listen: async () => () => undefined,
    };
    setTransport(bridge);
    window.addEventListener(NOTICE_EVENT, onNotice);
    // The project list comes from a real loopback service.
    const http = await import("node:http");
    const srv = http.createServer((req, res) => {
      res.writeHead(200, { "Content-Type": "application/json", "Access-Control-Allow-Origin": "*" });
      res.end(JSON.stringify([{ id: 7, name: "Acme Shop" }, { id: "9", domain: "https://www.example.co.uk" }]));
    });
    await new Promise<void>((resolve) => srv.listen(0, "127.0.0.1", resolve));
    const address = srv.address() as { port: number };
    setCloudBaseUrl(`http://127.0.0.1:${address.port}/api/quillon`);
    server = srv;
  });
  afterEach(() => {
    window.removeEventListener(NOTICE_EVENT, onNotice);
    setTransport(null);
    server.close();
  });

  const names: [string | number, string, string][] = [
    ["7", "pages.csv", "acme-shop-pages.csv"],
    [7, "pages.csv", "acme-shop-pages.csv"],
    ["7", "ACME-SHOP-pages.csv", "ACME-SHOP-pages.csv"],
    ["9", "pages.csv", "example-pages.csv"],
    ["404", "pages.csv", "pages.csv"],
  ];
  for (const [project, name, want] of names) {
    test(`project ${project}: ${name} is saved as ${want}`, async () => {
      expect(await prefixExportFileName(project, name)).toBe(want);
    });
  }

  test("a project folder is written silently and announced", async () => {
    settings = { saveToDirectory: true, directory: "/exports" };
    expect(await saveProjectExport(7, "pages.csv", "a,b")).toBe("/exports/acme-shop-pages.csv");
    expect(calls.map((c) => c[0])).toEqual(["load_project_export_settings", "export_analysis_file"]);
    expect(calls[1][1]).toEqual({ projectId: "7", fileName: "acme-shop-pages.csv", content: "a,b" });
    expect(notices).toEqual([
      expect.objectContaining({ message: "Export completed successfully — saved to /exports/acme-shop-pages.csv", level: "success" }),
    ]);
  });

  test("the notice's Open action hands the saved file to the shell's opener", async () => {
    expect(await saveProjectExport("7", "pages.csv", "x")).toBe("/home/u/Downloads/x.csv");
    const action = notices[0].action;
    expect(action?.label).toBe("Open");
    action?.onClick();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(calls.at(-1)).toEqual(["plugin:opener|open_path", { path: "/home/u/Downloads/x.csv" }]);
    expect(notices).toHaveLength(1);

    openRefusal = "Cannot open /home/u/Downloads/x.csv: the file no longer exists";
    action?.onClick();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(notices[1]).toEqual(expect.objectContaining({ message: openRefusal, level: "error" }));
  });

  test("a cancelled dialog writes nothing and warns", async () => {
    dialogPath = null;
    expect(await saveProjectExport("7", "pages.csv", "x")).toBe("");
    expect(calls.map((c) => c[0])).toEqual(["load_project_export_settings", "save_export_file"]);
    expect(notices).toEqual([expect.objectContaining({ message: "Export cancelled.", level: "warning" })]);
  });

  test("in a browser tab a save-as export is downloaded with the same bytes", async () => {
    door = "serve";
    const downloads: { name: string; type: string }[] = [];
    const created: Blob[] = [];
    const createObjectURL = URL.createObjectURL;
    const revokeObjectURL = URL.revokeObjectURL;
    URL.createObjectURL = (blob: Blob) => (created.push(blob), `blob:test/${created.length}`);
    URL.revokeObjectURL = () => undefined;
    const click = HTMLAnchorElement.prototype.click;
    HTMLAnchorElement.prototype.click = function (this: HTMLAnchorElement) {
      const blob = created[Number(this.href.split("/").at(-1)) - 1];
      downloads.push({ name: this.download, type: blob.type });
    };
    try {
      const content = '"URL","Title"\n"https://a/","Ünïcode ""quoted"""';
      expect(await saveProjectExport("7", "pages.csv", content, "text/csv;charset=utf-8")).toBe("acme-shop-pages.csv");
      expect(calls.map((c) => c[0])).toEqual(["load_project_export_settings"]);
      expect(downloads).toEqual([{ name: "acme-shop-pages.csv", type: "text/csv;charset=utf-8" }]);
      const bytes = await new Promise<ArrayBuffer>((resolve) => {
        const reader = new FileReader();
        reader.onload = () => resolve(reader.result as ArrayBuffer);
        reader.readAsArrayBuffer(created[0]);
      });
      expect(Array.from(new Uint8Array(bytes))).toEqual(Array.from(new TextEncoder().encode(content)));
      expect(notices).toEqual([
        expect.objectContaining({ message: "Export completed successfully — downloaded as acme-shop-pages.csv", level: "success" }),
      ]);
    } finally {
      URL.createObjectURL = createObjectURL;
      URL.revokeObjectURL = revokeObjectURL;
      HTMLAnchorElement.prototype.click = click;
    }
  });

  test("in a browser tab the project folder is still written by the core", async () => {
    door = "serve";
    settings = { saveToDirectory: true, directory: "/exports" };
    expect(await saveProjectExport("7", "pages.csv", "a")).toBe("/exports/acme-shop-pages.csv");
    expect(calls.map((c) => c[0])).toEqual(["load_project_export_settings", "export_analysis_file"]);
  });
});
