// The agent-readable files audit: checks from inspections, findings, drafts and the stored audit.
import { describe, expect, test } from "vitest";
import {
  agentCoverage,
  agentFileStatusText,
  agentFileUrl,
  agentReadinessFindings,
  agentReadinessKey,
  buildAgentReadableDrafts,
  checkFromInspection,
  storedAuditChecks,
  type AgentFileCheck,
} from "./agentReadiness";

const body21 = "# Shop\n> twenty-one c";

describe("checks", () => {
  test.each([
    { chain: [{ status: 200 }], html: body21, status: 200, present: true, text: "Production agent-readable file looks invalid" },
    { chain: [{ status: 200 }], html: "   12 chars here   ", status: 200, present: false, text: "Production agent-readable file looks invalid" },
    { chain: [{ status: 404 }], html: "x".repeat(400), status: 404, present: false, text: "Production agent-readable file is missing" },
    { chain: [{ status: 301 }, { status: 200 }], html: body21, status: 200, present: true, text: "Production agent-readable file looks invalid" },
    { chain: [{ status: 302 }], html: body21, status: 302, present: false, text: "Production agent-readable file is missing" },
    { chain: [], html: body21, status: 0, present: false, text: "Production agent-readable file could not be fetched" },
  ])("final status $status, $html.length characters: present $present", ({ chain, html, status, present, text }) => {
    const check = checkFromInspection("/llms.txt", { redirectChain: chain, sourceHtml: html });
    expect(check).toEqual({ path: "/llms.txt", status, present, content: html });
    expect(agentFileStatusText(check)).toBe(text);
  });

  test("a failed fetch is status 0 without content", () => {
    expect(checkFromInspection("/pricing.md", null)).toEqual({ path: "/pricing.md", status: 0, present: false, content: "" });
  });

  test("paths resolve against the site origin", () => {
    expect(agentFileUrl("http://127.0.0.1:8080", "/okf/README.md")).toBe("http://127.0.0.1:8080/okf/README.md");
    expect(agentFileUrl("https://shop.test/blog/", "/llms.txt")).toBe("https://shop.test/llms.txt");
    expect(agentFileUrl("shop.test/", "/llms.txt")).toBe("shop.test/llms.txt");
  });
});

describe("findings", () => {
  const check = (path: string, status: number, present: boolean): AgentFileCheck => ({ path, status, present, content: "" });

  test("one finding per file that is not present, with its URL", () => {
    const findings = agentReadinessFindings(
      [check("/llms.txt", 200, true), check("/llms-full.txt", 404, false), check("/pricing.md", 200, false), check("/okf/README.md", 0, false)],
      "http://shop.test",
    );
    expect(findings.map((f) => [f.name, f.urls])).toEqual([
      ["Production agent-readable file is missing: /llms-full.txt", ["http://shop.test/llms-full.txt"]],
      ["Production agent-readable file looks invalid: /pricing.md", ["http://shop.test/pricing.md"]],
      ["Production agent-readable file could not be fetched: /okf/README.md", ["http://shop.test/okf/README.md"]],
    ]);
    expect(findings[0]).toMatchObject({
      source: "Agent Readiness",
      severity: "Opportunity",
      confidence: "High",
      effort: "Low",
      fixability: "Automatable",
      fix: "Generate or repair /llms-full.txt, publish it at the site-root path, then rerun the live-file audit. Expected response: HTTP 200 with non-empty plain-text content.",
    });
  });

  test("with every file present one finding without URLs clears the source", () => {
    const all = ["/llms.txt", "/llms-full.txt", "/pricing.md", "/okf/README.md"].map((path) => check(path, 200, true));
    expect(agentReadinessFindings(all, "http://shop.test")).toEqual([
      {
        source: "Agent Readiness",
        name: "Production agent-readable files are present",
        severity: "Opportunity",
        fix: "No action needed. This placeholder only clears previous Agent Readiness findings.",
        urls: [],
      },
    ]);
    expect(agentCoverage(all)).toBe(100);
    expect(agentCoverage([])).toBe(0);
    expect(agentCoverage([check("/a", 200, true), check("/b", 404, false), check("/c", 404, false)])).toBe(33);
  });
});

describe("stored audit", () => {
  const checks = [{ path: "/llms.txt", status: 200, present: true, content: body21 }];
  test.each([
    { stored: null, id: "1", result: null },
    { stored: "{not json", id: "1", result: "invalid" },
    { stored: JSON.stringify({ projectId: "2", savedAt: "x", checks }), id: "1", result: null },
    { stored: JSON.stringify({ projectId: "1", savedAt: "x", checks: "none" }), id: "1", result: null },
    { stored: JSON.stringify({ projectId: "1", savedAt: "x", checks }), id: "1", result: checks },
    { stored: JSON.stringify({ projectId: 1, savedAt: "x", checks }), id: "1", result: checks },
  ])("$stored for project $id", ({ stored, id, result }) => {
    expect(storedAuditChecks(stored, id)).toEqual(result);
  });

  test("the key names the project", () => {
    expect(agentReadinessKey("42")).toBe("agent-readiness-audit:42:v1");
  });
});

describe("drafts", () => {
  const project = { id: "1", name: "Sample Shop", domain: "http://shop.test", market: "US", language: "English" };
  const rows = [
    { url: "http://shop.test/", title: "Home", description: "Everything for runners", contentType: "text/html; charset=utf-8", indexability: "Indexable" },
    { url: "http://shop.test/untitled", title: "", description: "", contentType: "text/html", indexability: "Indexable" },
    { url: "http://shop.test/hidden", title: "Hidden", contentType: "text/html", indexability: "Non-Indexable" },
    { url: "http://shop.test/logo.png", title: "", contentType: "image/png", indexability: "Indexable" },
  ];

  test("the four drafts as their files read", () => {
    const drafts = buildAgentReadableDrafts(project, rows);
    expect(drafts.map((d) => [d.key, d.label, d.download])).toEqual([
      ["llms", "llms.txt", "llms.txt"],
      ["full", "llms-full.txt", "llms-full.txt"],
      ["pricing", "pricing.md template", "pricing.md"],
      ["okf", "OKF README.md", "README.md"],
    ]);
    const pages = "- [Home](http://shop.test/): Everything for runners\n- [http://shop.test/untitled](http://shop.test/untitled)\n";
    expect(drafts[0].content).toBe(
      "# Sample Shop\n\n> Sample Shop serves the US market in English. This file is a navigation aid for AI agents; the canonical website remains authoritative.\n\n## Important pages\n" +
        pages,
    );
    expect(drafts[1].content).toBe("# Sample Shop — full index\n\nGenerated from the latest local crawl. Verify freshness before publishing.\n\n" + pages);
    expect(drafts[2].content).toBe(
      "# Pricing — Sample Shop\n\n> Complete and verify every value before publishing. Do not expose private contract terms.\n\n## Plans\n\n### [Plan name]\n" +
        "- Price: [amount and billing period]\n- Limits: [explicit limits]\n- Features: [included features]\n- Eligibility: [who this is for]\n\n## Contact\n- Website: http://shop.test\n",
    );
    expect(drafts[3].content).toBe(
      "---\ntitle: Sample Shop\ntype: website-knowledge-index\nlanguage: English\nmarket: US\nsource: http://shop.test\ngenerated_from: local-crawl\n---\n\n# Sample Shop knowledge index\n\n" +
        pages,
    );
  });

  test("without a crawl the page block is an empty line", () => {
    expect(buildAgentReadableDrafts(project, [])[1].content.endsWith("before publishing.\n\n\n")).toBe(true);
  });

  test("at most 500 pages are listed", () => {
    const many = Array.from({ length: 520 }, (_, i) => ({ url: `http://shop.test/p${i}`, title: `P${i}`, contentType: "text/html", indexability: "Indexable" }));
    expect(buildAgentReadableDrafts(project, many)[1].content.split("\n").filter((line) => line.startsWith("- [")).length).toBe(500);
  });
});
