// @vitest-environment jsdom
// The crawl graph tool on a large crawl: every node a button, all edges in one path, and the
// force layout capped at 500 nodes with a note naming every matching page.
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, expect, test } from "vitest";
import type { CrawlRow } from "../lib/crawlRow";
import { CrawlGraphTool, kInitialGraphSettings, type GraphSettings } from "./CrawlGraphTool";

afterEach(cleanup);

const rows: CrawlRow[] = Array.from({ length: 5200 }, (_, i) => ({
  url: `https://s.example/d${i % 9}/p${i}`,
  status: i % 50 === 0 ? 404 : 200,
  contentType: "text/html",
  title: `Page ${i}`,
  description: "",
  h1: "",
  canonical: "",
  wordCount: 0,
  depth: i === 0 ? 0 : 1 + (i % 4),
  internalLinks: 3,
  externalLinks: 0,
  inlinks: i % 5,
  indexability: "Indexable",
  outgoingUrls: [`https://s.example/d${(i + 1) % 9}/p${i + 1}`, `https://s.example/d0/p0/`, `https://s.example/d${(i * 3) % 9}/p${i * 3}`],
}));

function Harness() {
  const [settings, setSettings] = useState<GraphSettings>(kInitialGraphSettings);
  return <CrawlGraphTool rows={rows} settings={settings} setSettings={setSettings} />;
}

const choose = (menu: string, option: string) => {
  fireEvent.click(screen.getByRole("button", { name: menu }));
  fireEvent.click(screen.getByRole("option", { name: option }));
};

test("5,000 visible nodes draw their edges as one path; the force layout stops at 500", () => {
  render(<Harness />);
  const canvas = () => screen.getByRole("group", { name: "Crawl graph canvas" });
  expect(within(canvas()).getAllByRole("button")).toHaveLength(500);
  choose("Visible graph node limit", "5,000 visible nodes");
  expect(within(canvas()).getAllByRole("button")).toHaveLength(5000);
  expect(canvas().querySelectorAll("path")).toHaveLength(1);
  expect(canvas().querySelectorAll("line")).toHaveLength(0);
  expect(screen.getByRole("status").textContent).toMatch(/^5000 of 5200 visible nodes · \d+ visible edges · 4 max depth · \d+ potential orphans$/);

  choose("Graph layout", "Force-directed layout");
  expect(within(canvas()).getAllByRole("button")).toHaveLength(500);
  screen.getByText(
    "Force-directed rendering is capped at 500 visible nodes to keep interaction responsive. Full GraphML still contains all 5200 matching pages.",
  );

  fireEvent.click(within(canvas()).getByRole("button", { name: "Node 1: Page 0" }));
  const detail = screen.getByRole("region", { name: "Selected node" });
  expect(detail.textContent).toContain("Status 404 · depth 0 · 0 inlinks · 3 outlinks");
  expect(within(canvas()).getByRole("button", { name: "Node 1: Page 0" }).className).toContain("selected");
});
