// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { setTransport, type Transport } from "../invoke";
import { NOTICE_EVENT, setCloudBaseUrl } from "../cloud";
import {
  buildTableExport,
  csvCell,
  escapeHtml,
  prefixExportFileName,
  resetExportProjectList,
  saveProjectExport,
  slugifyForFileName,
} from "./tableExport";
import { nextSort, pageCount, rangeText, sortRows } from "./Table";

describe("cells", () => {
  const cases: { value: string | number | null | undefined; csv: string; html: string }[] = [
    { value: 'say "hi"', csv: '"say ""hi"""', html: "say &quot;hi&quot;" },
    { value: "line\nbreak", csv: '"line\nbreak"', html: "line\nbreak" },
    { value: "<a href='x'>&</a>", csv: `"<a href='x'>&</a>"`, html: "&lt;a href=&#39;x&#39;&gt;&amp;&lt;/a&gt;" },
    { value: 42, csv: '"42"', html: "42" },
    { value: null, csv: '""', html: "" },
    { value: undefined, csv: '""', html: "" },
  ];
  for (const c of cases) {
    test(`${JSON.stringify(c.value)} is written safely`, () => {
      expect(csvCell(c.value)).toBe(c.csv);
      expect(escapeHtml(c.value)).toBe(c.html);
    });
  }
});

describe("documents", () => {
  const headers = ["URL", "Status", "Title"];
  test("CSV has a header line, quoted cells and no trailing line feed", () => {
    const doc = buildTableExport("t", headers, [["https://a/", 200, 'A "b"']], "csv");
    expect(doc).toEqual({
      extension: "csv",
      mimeType: "text/csv;charset=utf-8",
      content: '"URL","Status","Title"\n"https://a/","200","A ""b"""',
    });
  });
  test("JSON maps headers to cells, null for missing cells, indented by two", () => {
    const doc = buildTableExport("t", headers, [["https://a/"]], "json");
    expect(doc.mimeType).toBe("application/json;charset=utf-8");
    expect(doc.content).toBe('[\n  {\n    "URL": "https://a/",\n    "Status": null,\n    "Title": null\n  }\n]');
  });
  test("XLS is an HTML table with a UTF-8 charset", () => {
    const doc = buildTableExport("t", ["<h>"], [["<b>"]], "xls");
    expect(doc.extension).toBe("xls");
    expect(doc.content).toContain('<meta charset="utf-8">');
    expect(doc.content).toContain("<th>&lt;h&gt;</th>");
    expect(doc.content).toContain("<td>&lt;b&gt;</td>");
  });
  test("HTML escapes the title in the page title and heading", () => {
    const doc = buildTableExport("A & <B>", headers, [], "html");
    expect(doc.extension).toBe("html");
    expect(doc.content).toContain("<title>A &amp; &lt;B&gt;</title>");
    expect(doc.content).toContain("<h1>A &amp; &lt;B&gt;</h1>");
    expect(doc.content).not.toContain("<B>");
  });
});

describe("slugifyForFileName", () => {
  const cases = [
    ["Acme Shop", "acme-shop"],
    ["https://www.example.co.uk", "example"],
    ["http://shop.example.com", "shop"],
    ["https://blog.example.com:8080/x", "blog-example-com-8080-x"],
    ["Café Crème", "cafe-creme"],
    ["  --Hello__World--  ", "hello-world"],
    ["x".repeat(80), "x".repeat(64)],
  ];
  for (const [input, slug] of cases) {
    test(`${input} gives ${slug}`, () => expect(slugifyForFileName(input)).toBe(slug));
  }
});

describe("Table helpers", () => {
  test("sorting toggles ascending, descending, ascending", () => {
    let sort = nextSort(null, "status");
    expect(sort).toEqual({ id: "status", direction: "asc" });
    sort = nextSort(sort, "status");
    expect(sort.direction).toBe("desc");
    expect(nextSort(sort, "status").direction).toBe("asc");
    expect(nextSort(sort, "url")).toEqual({ id: "url", direction: "asc" });
  });
  test("equal values keep their order in both directions", () => {
    const rows = [
      { id: "a", v: 2 },
      { id: "b", v: 1 },
      { id: "c", v: 2 },
    ];
    expect(sortRows(rows, (r) => r.v, "asc").map((r) => r.id)).toEqual(["b", "a", "c"]);
    expect(sortRows(rows, (r) => r.v, "desc").map((r) => r.id)).toEqual(["a", "c", "b"]);
  });
  const ranges: [number, number, number, string, number][] = [
    [1, 10, 0, "0 items", 1],
    [1, 10, 7, "1–7 of 7", 1],
    [2, 10, 25, "11–20 of 25", 3],
    [3, 10, 25, "21–25 of 25", 3],
  ];
  for (const [page, size, total, text, pages] of ranges) {
    test(`page ${page} of size ${size} over ${total}`, () => {
      expect(rangeText(page, size, total)).toBe(text);
      expect(pageCount(total, size)).toBe(pages);
    });
  }
});

describe("saveProjectExport", () => {
  let calls: [string, Record<string, unknown>][];
  let settings: { saveToDirectory: boolean; directory: string };
  let dialogPath: string | null;
  let notices: { message: string; level: string; action?: { label: string; onClick: () => void } }[];
  let openRefusal: string | null;
  const onNotice = (event: Event) => notices.push((event as CustomEvent).detail);
  let server: { close: () => void };

  beforeEach(async () => {
    calls = [];
    notices = [];
    dialogPath = "/home/u/Downloads/x.csv";
    openRefusal = null;
    settings = { saveToDirectory: false, directory: "" };
    resetExportProjectList();
    const bridge: Transport = {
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
});
