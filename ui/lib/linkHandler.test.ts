// @vitest-environment jsdom
import { afterEach, expect, test } from "vitest";
import { installLinkHandler } from "./linkHandler";

let remove: (() => void) | null = null;
afterEach(() => {
  remove?.();
  document.body.innerHTML = "";
});

test("outward links go to the opener, other clicks stay with the page", () => {
  const opened: string[] = [];
  remove = installLinkHandler(window, async (url) => opened.push(url));
  const cases: { href: string; target?: string; init?: MouseEventInit; opens: boolean }[] = [
    { href: "https://example.com/a", target: "_blank", opens: true },
    { href: "http://example.com/", target: "_blank", opens: true },
    { href: "mailto:team@example.com", target: "_blank", opens: true },
    { href: "https://example.com/b", init: { ctrlKey: true }, opens: true },
    { href: "https://example.com/c", init: { shiftKey: true }, opens: true },
    { href: "https://example.com/d", opens: false },
    { href: "https://example.com/e", target: "_blank", init: { metaKey: true }, opens: false },
    { href: "https://example.com/f", target: "_blank", init: { altKey: true }, opens: false },
    { href: "https://example.com/g", target: "_blank", init: { button: 1 }, opens: false },
    { href: "javascript:void(0)", target: "_blank", opens: false },
    { href: "file:///etc/passwd", target: "_blank", opens: false },
  ];
  for (const c of cases) {
    const link = document.createElement("a");
    link.href = c.href;
    if (c.target) link.target = c.target;
    link.append(document.createElement("span"));
    document.body.append(link);
    opened.length = 0;
    const click = new MouseEvent("click", { bubbles: true, cancelable: true, composed: true, ...c.init });
    link.firstChild!.dispatchEvent(click);
    expect({ href: c.href, opened: opened.length === 1, prevented: click.defaultPrevented }).toEqual({
      href: c.href,
      opened: c.opens,
      prevented: c.opens,
    });
  }
});

test("a click the page has already handled is left alone", () => {
  const opened: string[] = [];
  remove = installLinkHandler(window, async (url) => opened.push(url));
  const link = document.createElement("a");
  link.href = "https://example.com/";
  link.target = "_blank";
  link.addEventListener("click", (event) => event.preventDefault());
  document.body.append(link);
  link.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
  expect(opened).toEqual([]);
});
