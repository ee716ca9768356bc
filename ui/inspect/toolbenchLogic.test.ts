// @vitest-environment jsdom
// The Toolbench's builders on small fixture pages and crawls.
import { describe, expect, test } from "vitest";
import type { CrawlRow } from "../lib/crawlRow";
import type { HtmlInspection } from "./api";
import {
  buildMigrationCsv,
  buildPickerPage,
  buildPickerSelector,
  buildSitemapXml,
  cssEscape,
  failedRow,
  inspectionRequest,
  migrationPairs,
  resultRow,
  runUrls,
  summarizeLog,
  validateExpression,
  type ExtractionType,
} from "./toolbenchLogic";

const kPage = `<!doctype html><html><head><title> Blue Shoes </title>
<meta name="description" content="Shoes in blue.">
<link rel="canonical" href="/shoes/blue">
</head><body>
<h1 class="hero">Blue shoes</h1>
<p>price: 10 </p><p>price:  20</p><p>price:</p>
<a href="/a">first</a><a href="/b">second</a>
</body></html>`;

const reply = (overrides: Partial<HtmlInspection> = {}): HtmlInspection => ({
  sourceHtml: kPage,
  renderedHtml: "",
  finalUrl: "https://shop.example/final/",
  redirectChain: [],
  extractionResult: null,
  ...overrides,
});

describe("result rows", () => {
  const cases: { name: string; type: ExtractionType; expression: string; result?: unknown; value: string }[] = [
    { name: "css meta gives its content attribute", type: "css", expression: "meta[name=description]", value: "Shoes in blue." },
    { name: "css link gives its href attribute", type: "css", expression: "body a", value: "/a | /b" },
    { name: "css text, trimmed", type: "css", expression: "title", value: "Blue Shoes" },
    { name: "regex group, trimmed, blanks dropped", type: "regex", expression: "price:\\s*(\\d*)", value: "10 | 20" },
    { name: "regex without group gives the match", type: "regex", expression: "PRICE: \\d+", value: "price: 10" },
    { name: "xpath text nodes", type: "xpath", expression: "//a/text()", value: "first | second" },
    { name: "xpath attributes", type: "xpath", expression: "//a/@href", value: "/a | /b" },
    { name: "xpath elements give their text", type: "xpath", expression: "//h1", value: "Blue shoes" },
    { name: "javascript text as it is", type: "javascript", expression: "return 1", result: "done", value: "done" },
    { name: "javascript object as JSON", type: "javascript", expression: "return 1", result: { a: [1, 2] }, value: '{"a":[1,2]}' },
    { name: "javascript without a result", type: "javascript", expression: "return 1", result: null, value: "" },
  ];
  for (const c of cases) {
    test(c.name, () => {
      const row = resultRow("https://shop.example/start", reply({ extractionResult: c.result ?? null }), c.type, c.expression);
      expect(row.value).toBe(c.value);
    });
  }

  test("regex values stop at 100 matches", () => {
    const html = Array.from({ length: 130 }, (_, i) => `<i>v${i}</i>`).join("");
    const row = resultRow("u", reply({ sourceHtml: html }), "regex", "<i>(v\\d+)</i>");
    const items = row.value.split(" | ");
    expect(items).toHaveLength(100);
    expect(items[99]).toBe("v99");
  });

  test("status of the last hop, title, and the canonical resolved against the final URL", () => {
    const row = resultRow(
      "https://shop.example/start",
      reply({ redirectChain: [{ url: "https://shop.example/start", status: 301, location: "/final/" }] }),
      "css",
      "title",
    );
    expect(row).toEqual({
      url: "https://shop.example/start",
      status: 301,
      finalUrl: "https://shop.example/final/",
      title: "Blue Shoes",
      canonical: "https://shop.example/shoes/blue",
      value: "Blue Shoes",
    });
    expect(resultRow("u", reply({ sourceHtml: "<p>x</p>" }), "css", "p")).toMatchObject({ status: 200, canonical: "", title: "" });
  });

  test("a bad expression throws, and a failed row carries the error text with status 0", () => {
    expect(() => resultRow("u", reply(), "regex", "(")).toThrow();
    expect(failedRow("https://x.example/", "Request timed out")).toEqual({
      url: "https://x.example/",
      status: 0,
      finalUrl: "",
      title: "",
      canonical: "",
      value: "Request timed out",
    });
  });

  test("only the javascript type renders and sends its script", () => {
    expect(inspectionRequest("u", "javascript", "return 1")).toEqual({ url: "u", renderJavascript: true, extractionScript: "return 1" });
    expect(inspectionRequest("u", "css", "title")).toEqual({ url: "u", renderJavascript: false, extractionScript: null });
  });
});

describe("expression validation", () => {
  const cases: { type: ExtractionType; expression: string; message: string | RegExp }[] = [
    { type: "css", expression: "  ", message: "Enter an extraction expression." },
    { type: "javascript", expression: "document.title", message: "Script must return a serializable value." },
    { type: "javascript", expression: "const returned = 1; returned", message: "Script must return a serializable value." },
    { type: "javascript", expression: "return document.title", message: "" },
    { type: "regex", expression: "(", message: /./ },
    { type: "regex", expression: "a(b)c", message: "" },
    { type: "xpath", expression: "//[", message: /./ },
    { type: "xpath", expression: "//h1", message: "" },
    { type: "css", expression: "div[", message: /./ },
    { type: "css", expression: "meta[name=description]", message: "" },
  ];
  for (const c of cases) {
    test(`${c.type} ${JSON.stringify(c.expression)}`, () => {
      const message = validateExpression(c.type, c.expression);
      if (typeof c.message === "string") expect(message).toBe(c.message);
      else expect(message).toMatch(c.message);
    });
  }
});

test("a run takes the first 1,000 non-blank lines, trimmed", () => {
  const text = ["", "  ", ...Array.from({ length: 1005 }, (_, i) => `  https://x.example/${i}  `), "\t"].join("\n");
  const urls = runUrls(text);
  expect(urls).toHaveLength(1000);
  expect(urls[0]).toBe("https://x.example/0");
  expect(urls[999]).toBe("https://x.example/999");
});

describe("picker selector", () => {
  const doc = new DOMParser().parseFromString(
    `<body><div id="1main"><p>a</p></div>
     <main><section><ul><li>one</li><li class="__quillon_picker_hover">two</li><li class="item hot extra __quillon_x">three</li></ul></section></main>
     <div><div><div><div><div><div><span>deep</span></div></div></div></div></div></div></body>`,
    "text/html",
  );
  const cases: { name: string; pick: () => Element; selector: string }[] = [
    { name: "an id alone, escaped", pick: () => doc.querySelector("div")!, selector: "#\\31 main" },
    { name: "nth-of-type among same-tag siblings, ignoring picker classes", pick: () => doc.querySelectorAll("li")[1], selector: "main > section > ul > li:nth-of-type(2)" },
    { name: "first two own classes, no position", pick: () => doc.querySelectorAll("li")[2], selector: "main > section > ul > li.item.hot" },
    { name: "at most five steps", pick: () => doc.querySelector("span")!, selector: "div > div > div > div > span" },
    { name: "a child of an id'd element does not use the id", pick: () => doc.querySelector("p")!, selector: "div:nth-of-type(1) > p" },
  ];
  for (const c of cases) {
    test(c.name, () => {
      const selector = buildPickerSelector(c.pick());
      expect(selector).toBe(c.selector);
      expect(selector).not.toContain("__quillon_");
      // jsdom's selector engine reads no hex escapes; the browser test picks an id'd element.
      if (!selector.startsWith("#")) expect(doc.querySelector(selector)).toBe(c.pick());
    });
  }

  test("identifiers are escaped as CSS.escape writes them", () => {
    const cases: [string, string][] = [["a", "a"], ["1a", "\\31 a"], ["-", "\\-"], ["-1", "-\\31 "], ["a:b", "a\\:b"], ["1 a", "\\31 \\ a"], ["é_-", "é_-"]];
    for (const [input, output] of cases) expect(cssEscape(input)).toBe(output);
  });
});

test("the picker page is stripped of anything that runs, refreshes or submits", () => {
  const page = buildPickerPage(
    `<html><head><base href="https://evil.example/"><meta http-equiv="Refresh" content="0;url=/x"><script>alert(1)</script></head>
     <body onload="x()"><h1 ONCLICK="y()" class="t">Hi</h1><iframe src="/f"></iframe><object></object><embed><form><input></form></body></html>`,
    "https://shop.example/final",
  );
  expect(page.startsWith("<!doctype html><html>")).toBe(true);
  const doc = new DOMParser().parseFromString(page, "text/html");
  expect(doc.querySelectorAll("script, iframe, object, embed, form, meta[http-equiv]").length).toBe(0);
  expect([...doc.querySelectorAll("base")].map((b) => b.getAttribute("href"))).toEqual(["https://shop.example/final"]);
  expect(doc.head.firstElementChild?.tagName).toBe("BASE");
  expect(doc.body.getAttributeNames()).toEqual([]);
  expect(doc.querySelector("h1")!.getAttributeNames()).toEqual(["class"]);
  expect(doc.querySelector("style")!.textContent).toContain(".__quillon_picker_hover{outline:3px solid #22e394!important");
});

const crawlRow = (url: string, fields: Partial<CrawlRow> = {}): CrawlRow => ({
  url,
  status: 200,
  contentType: "text/html; charset=utf-8",
  title: "",
  description: "",
  h1: "",
  canonical: "",
  wordCount: 0,
  depth: 0,
  internalLinks: 0,
  externalLinks: 0,
  indexability: "Indexable",
  ...fields,
});

test("five old URLs against three rows: three pairs, two unmapped written with status 0", () => {
  const rows = [
    crawlRow("https://new.example/", { canonical: "https://new.example/" }),
    crawlRow("https://new.example/a", { status: 301 }),
    crawlRow('https://new.example/say-"hi"'),
  ];
  const pairs = migrationPairs("https://old.example/\n\n /a \n/b\n/c\n/d\n", rows);
  expect(pairs.map((pair) => [pair.old, pair.next, pair.status])).toEqual([
    ["https://old.example/", "https://new.example/", 200],
    ["/a", "https://new.example/a", 301],
    ["/b", 'https://new.example/say-"hi"', 200],
    ["/c", "", 0],
    ["/d", "", 0],
  ]);
  expect(buildMigrationCsv(pairs)).toBe(
    [
      "Old URL,New URL,New status,Canonical",
      '"https://old.example/","https://new.example/","200","https://new.example/"',
      '"/a","https://new.example/a","301",""',
      '"/b","https://new.example/say-""hi""","200",""',
      '"/c","","0",""',
      '"/d","","0",""',
    ].join("\n"),
  );
});

test("the sitemap holds indexable 200 HTML pages only, escaped", () => {
  const xml = buildSitemapXml([
    crawlRow("https://shop.example/?a=1&b=<2>"),
    crawlRow("https://shop.example/noindex", { indexability: "Non-indexable: noindex" }),
    crawlRow("https://shop.example/file.pdf", { contentType: "application/pdf" }),
    crawlRow("https://shop.example/moved", { status: 301 }),
    crawlRow("https://shop.example/b"),
  ]);
  expect(xml).toBe(
    [
      '<?xml version="1.0" encoding="UTF-8"?>',
      '<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">',
      "  <url><loc>https://shop.example/?a=1&amp;b=&lt;2></loc></url>",
      "  <url><loc>https://shop.example/b</loc></url>",
      "</urlset>",
    ].join("\n"),
  );
  expect(new DOMParser().parseFromString(xml, "application/xml").querySelector("parsererror")).toBeNull();
});

describe("log summary", () => {
  const google = '66.249.66.1 - - [10/Oct/2026:13:55:36 +0000] "GET /a HTTP/1.1" 404 512 "-" "Mozilla/5.0 (compatible; Googlebot/2.1)"';
  const cases: { name: string; text: string; lines: number; bots: number; google: number; errors: number }[] = [
    { name: "a Googlebot 404 counts as bot, Googlebot and error", text: google, lines: 1, bots: 1, google: 1, errors: 1 },
    { name: "a 404 response size between blanks is an error", text: '1.2.3.4 - - "GET / HTTP/1.1" 200 404 "-" "curl"', lines: 1, bots: 0, google: 0, errors: 1 },
    { name: "numbers glued to others are not", text: '"GET /4040 HTTP/1.1" 200 1404 x5000', lines: 1, bots: 0, google: 0, errors: 0 },
    { name: "600 is not an error, 599 is", text: "a 600 b\na 599 b", lines: 2, bots: 0, google: 0, errors: 1 },
    { name: "empty lines are dropped, blank ones kept", text: "\n  \n\nbingbot DuckDuckBot\n", lines: 2, bots: 1, google: 0, errors: 0 },
  ];
  for (const c of cases) {
    test(c.name, () => {
      const summary = summarizeLog(c.text);
      expect([summary.lines, summary.bots, summary.google, summary.errors]).toEqual([c.lines, c.bots, c.google, c.errors]);
    });
  }

  test("the latest 200 bot lines come last first", () => {
    const text = Array.from({ length: 250 }, (_, i) => `YandexBot ${i}`).join("\n");
    const latest = summarizeLog(text).latest;
    expect(latest).toHaveLength(200);
    expect([latest[0], latest[199]]).toEqual(["YandexBot 249", "YandexBot 50"]);
  });
});
