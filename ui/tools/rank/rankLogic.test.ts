// The host rules, the ranking search over the organic results, movement, the keyword split and
// the request path, as tables of cases.
import { describe, expect, test } from "vitest";
import { findRanking, movementOf, movementText, positionText, rankingHost, serpSearchPath, splitKeywords, trackedHost } from "./rankLogic";

const organicOf = (links: (string | undefined)[], withPositions = true) =>
  links.map((link, i) => (withPositions ? { link, position: i + 1 } : { link }));
const filler = (count: number, from = 1) => Array.from({ length: count }, (_, i) => `https://other-${from + i}.example/page`);

describe("host rules", () => {
  test.each([
    ["demo.example", "demo.example"],
    ["www.demo.example", "demo.example"],
    ["DEMO.Example", "demo.example"],
    ["https://www.DEMO.example:8443/a/b?c", "demo.example"],
    ["http://demo.example/path", "demo.example"],
    ["demo.example/blog/post", "demo.example"],
    ["blog.demo.example", "blog.demo.example"],
    ["www.www.demo.example", "www.demo.example"],
    ["http://", "http:"],
    ["", ""],
  ])("trackedHost(%j) is %j", (value, host) => {
    expect(trackedHost(value)).toBe(host);
  });

  test("an unparsable value falls back to its text before the first slash", () => {
    expect(trackedHost("www.Bad Host/x")).toBe("bad host");
    expect(rankingHost("  www.Bad Host/x ")).toBe("Bad Host");
  });

  test.each([
    ["https://www.demo.example/seo?x=1", "demo.example"],
    ["  www.demo.example  ", "demo.example"],
    ["demo.example", "demo.example"],
    ["", ""],
  ])("rankingHost(%j) is %j", (value, host) => {
    expect(rankingHost(value)).toBe(host);
  });
});

describe("finding the tracked domain", () => {
  test.each([
    ["the plain host", "https://d.example/a"],
    ["the www. host", "https://www.d.example/a"],
    ["the host in capitals", "HTTPS://D.EXAMPLE/A"],
    ["over http with a path", "http://d.example/deep/path?q=1"],
  ])("a link on %s matches a tracked d.example", (_, link) => {
    const reply = { organic: organicOf([...filler(4), link]) };
    expect(findRanking(reply, "d.example", trackedHost)).toEqual({ position: 5, rankingUrl: link });
  });

  test("another subdomain does not match, and a tracked www. domain matches the plain host", () => {
    const reply = { organic: organicOf(["https://blog.d.example/", "https://d.example/x"]) };
    expect(findRanking(reply, "d.example", trackedHost)).toEqual({ position: 2, rankingUrl: "https://d.example/x" });
    expect(findRanking(reply, "www.d.example", trackedHost)).toEqual({ position: 2, rankingUrl: "https://d.example/x" });
    expect(findRanking({ organic: organicOf(["https://blog.d.example/"]) }, "d.example", trackedHost)).toEqual({ position: 0, rankingUrl: "" });
  });

  test("the 38th entry without a position ranks 38 with its link", () => {
    const organic: { link?: string; position?: unknown }[] = organicOf([...filler(37), "https://www.d.example/guide"]);
    delete organic[37].position;
    expect(findRanking({ organic }, "d.example", trackedHost)).toEqual({ position: 38, rankingUrl: "https://www.d.example/guide" });
    organic[37].position = 0;
    expect(findRanking({ organic }, "d.example", trackedHost).position).toBe(38);
  });

  test("the stated position wins over the place in the list, and the first of several entries decides", () => {
    const organic = [
      { link: "https://other.example/" },
      { link: "https://d.example/first", position: 7 },
      { link: "https://d.example/second", position: 3 },
    ];
    expect(findRanking({ organic }, "d.example", trackedHost)).toEqual({ position: 7, rankingUrl: "https://d.example/first" });
  });

  test("only the first 100 entries are examined", () => {
    const organic = organicOf([...filler(100), "https://d.example/late"]);
    expect(findRanking({ organic }, "d.example", trackedHost)).toEqual({ position: 0, rankingUrl: "" });
    organic[99] = { link: "https://d.example/hundredth", position: 100 };
    expect(findRanking({ organic }, "d.example", trackedHost)).toEqual({ position: 100, rankingUrl: "https://d.example/hundredth" });
  });

  test("a reply without organic results, or entries without links, finds nothing", () => {
    for (const reply of [null, {}, { organic: null }, { organic: [{}, { position: 1 }] }]) {
      expect(findRanking(reply as never, "d.example", trackedHost)).toEqual({ position: 0, rankingUrl: "" });
    }
    // A blank domain never matches an entry that has no link.
    expect(findRanking({ organic: [{ position: 1 }] }, "", trackedHost)).toEqual({ position: 0, rankingUrl: "" });
  });

  test("the panel's rule keeps the case of an unparsable domain", () => {
    const organic = [{ link: "https://D.example/", position: 2 }];
    expect(findRanking({ organic }, "www.D.example", rankingHost)).toEqual({ position: 2, rankingUrl: "https://D.example/" });
  });
});

describe("movement and positions", () => {
  test.each([
    [5, null, "96 up", "up"],
    [12, null, "89 up", "up"],
    [15, 12, "3 down", "down"],
    [12, 15, "3 up", "up"],
    [0, null, "No change", "same"],
    [null, null, "No change", "same"],
    [0, 0, "No change", "same"],
    [0, 4, "97 down", "down"],
    [8, 8, "No change", "same"],
  ])("position %j after %j shows %j", (position, previousPosition, text, kind) => {
    const movement = movementOf({ position, previousPosition });
    expect(movement.kind).toBe(kind);
    expect(movementText(movement)).toBe(text);
  });

  test.each([
    [3, "#3"],
    [0, ">100"],
    [null, ">100"],
  ])("position %j reads %j", (position, text) => {
    expect(positionText(position)).toBe(text);
  });
});

describe("the add form's keywords and the request", () => {
  test.each([
    ["seo audit, crawl budget; site map\nlog files", ["seo audit", "crawl budget", "site map", "log files"]],
    ["  one  \r\n\r\ntwo", ["one", "two"]],
    ["same, same", ["same", "same"]],
    [" , ;; \n ,", []],
    ["", []],
  ])("%j splits into %j", (text, pieces) => {
    expect(splitKeywords(text)).toEqual(pieces);
  });

  test("every parameter is encoded; us/en requests read as before", () => {
    expect(serpSearchPath("seo audit", "us", "en")).toBe("/serp/search?q=seo%20audit&country=us&language=en&device=desktop");
    expect(serpSearchPath("a&b#c", "u s&x", "en#y")).toBe("/serp/search?q=a%26b%23c&country=u%20s%26x&language=en%23y&device=desktop");
  });
});
