import { describe, expect, test } from "vitest";
import { buildTableExport, csvCell, escapeHtml, slugifyForFileName } from "./tableExport";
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
