// Site Strategy ("Topical Map & Internal Links"): the selected project's strategy snapshot as
// metric cards, entity chips and tables (topical map, title/H1 conflicts, SERP ownership, query
// anchors, suggested internal links), with the strategy and anchor exports.
import { ArrowRight, Network, RefreshCw } from "lucide-react";
import type { ReactNode } from "react";
import type { CrawlRow } from "../../lib/crawlRow";
import { ExportDropdown, type ExportFormat } from "../../lib/kit/ExportDropdown";
import { PageHeader } from "../../lib/kit/PageHeader";
import { DataTable, type TableColumn } from "../../lib/kit/Table";
import { saveProjectExport } from "../../lib/projectExport";
import type { ConflictCandidate, LinkOpportunity, PortfolioCluster, QueryAnchor, TopicCluster } from "./siteStrategy";
import { buildAnchorExport, buildStrategyExport } from "./strategyExport";
import { useSiteStrategy } from "./useSiteStrategy";
import { ErrorLine } from "./ErrorLine";
import "./strategy.css";

const kReviewText = "Verify query intent before consolidating, canonicalizing or differentiating.";
const kPageSizes = [10, 25, 50];
const kLongPageSizes = [10, 25, 50, 100];

const percent = (fraction: number) => `${Math.round(fraction * 100)}%`;
const inlinksOf = (row: CrawlRow) => (typeof row.inlinks === "number" ? row.inlinks : 0);
const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

function Empty({ title, text }: { title: string; text: string }) {
  return (
    <div className="strategy-empty">
      <strong>{title}</strong>
      <span>{text}</span>
    </div>
  );
}

const urlColumn = <Row,>(id: string, label: string, url: (row: Row) => string): TableColumn<Row> => ({
  id,
  label,
  className: "url-cell",
  render: (row) => url(row),
  sortValue: url,
});

const clusterColumns: TableColumn<TopicCluster>[] = [
  { id: "name", label: "Cluster", width: "24%", render: (c) => <strong>{c.name}</strong>, sortValue: (c) => c.name },
  { id: "pages", label: "Pages", width: 90, render: (c) => c.count, sortValue: (c) => c.count },
  {
    id: "urls",
    label: "URLs",
    className: "url-cell",
    sortValue: (c) => c.count,
    render: (c) => (
      <details>
        <summary>{c.count} pages</summary>
        <ul className="strategy-url-list">
          {c.pages.slice(0, 100).map((p, k) => (
            <li key={`${p.url}-${k}`}>{p.url}</li>
          ))}
        </ul>
      </details>
    ),
  },
];

const conflictColumns: TableColumn<ConflictCandidate>[] = [
  { id: "overlap", label: "Overlap", width: 120, render: (c) => percent(c.score), sortValue: (c) => c.score },
  urlColumn<ConflictCandidate>("a", "URL A", (c) => c.a.url),
  urlColumn<ConflictCandidate>("b", "URL B", (c) => c.b.url),
  { id: "review", label: "Recommended review", width: "30%", className: "strategy-review-cell", render: () => kReviewText },
];

const portfolioColumns: TableColumn<PortfolioCluster>[] = [
  { id: "name", label: "Cluster", width: "22%", render: (g) => g.name, sortValue: (g) => g.name },
  { id: "queries", label: "Queries", render: (g) => g.keywords.join(" · "), sortValue: (g) => g.keywords.length },
  { id: "owned", label: "Owned URLs", width: 110, render: (g) => g.owned.length, sortValue: (g) => g.owned.length },
  { id: "coverage", label: "Coverage", width: 110, render: (g) => `${g.coverage}%`, sortValue: (g) => g.coverage },
  {
    id: "competitors",
    label: "Competing evidence",
    className: "url-cell",
    render: (g) => (g.competitors.length > 0 ? g.competitors.slice(0, 3).join(" · ") : "No saved competitor URLs"),
    sortValue: (g) => g.competitors.length,
  },
];

const anchorColumns: TableColumn<QueryAnchor>[] = [
  { id: "query", label: "Suggested anchor", width: "20%", render: (a) => a.query, sortValue: (a) => a.query },
  urlColumn<QueryAnchor>("source", "Source", (a) => a.from.url),
  urlColumn<QueryAnchor>("destination", "Destination", (a) => a.to.url),
  { id: "impressions", label: "Impressions", render: (a) => a.impressions, sortValue: (a) => a.impressions },
  { id: "position", label: "Position", render: (a) => Number(a.position).toFixed(1), sortValue: (a) => a.position },
  { id: "relevance", label: "Source relevance", render: (a) => percent(a.relevance), sortValue: (a) => a.relevance },
];

const linkColumns: TableColumn<LinkOpportunity>[] = [
  urlColumn<LinkOpportunity>("source", "Source", (l) => l.from.url),
  { id: "arrow", label: "", width: 42, render: () => <ArrowRight size={14} aria-label="links to" /> },
  urlColumn<LinkOpportunity>("destination", "Destination", (l) => l.to.url),
  { id: "relevance", label: "Relevance", render: (l) => percent(l.score), sortValue: (l) => l.score },
  { id: "inlinks", label: "Destination inlinks", render: (l) => inlinksOf(l.to), sortValue: (l) => inlinksOf(l.to) },
];

function Metric({ value, label }: { value: number; label: string }) {
  return (
    <div className="panel strategy-metric">
      <strong>{value}</strong>
      <span>{label}</span>
    </div>
  );
}

export function SiteStrategyView() {
  const { projectId, rows, snapshot, busy, error, setError, loadGscEvidence } = useSiteStrategy();

  const save = async (make: () => { fileName: string; content: string; mimeType: string }) => {
    setError("");
    try {
      const file = make();
      await saveProjectExport(projectId, file.fileName, file.content, file.mimeType);
    } catch (failure) {
      setError(messageOf(failure));
    }
  };
  const exportStrategy = (format: ExportFormat) => void save(() => buildStrategyExport(snapshot, format));
  const exportAnchors = (format: ExportFormat) => void save(() => buildAnchorExport(snapshot, format));

  const anchorCount = snapshot.queryAnchors.length;
  let anchorsTable: ReactNode = null;
  if (anchorCount > 0) {
    anchorsTable = (
      <DataTable
        title="Query-aware internal anchors"
        subtitle={`Property: ${snapshot.gscProperty}. Anchors are real queries from the cached strategy snapshot.`}
        className="site-strategy-table"
        rows={snapshot.queryAnchors}
        columns={anchorColumns}
        rowKey={(a, k) => `${a.query}|${a.from.url}|${a.to.url}|${k}`}
        searchableText={(a) => `${a.query} ${a.from.url} ${a.to.url}`}
        searchPlaceholder="Search anchor or URL..."
        pageSizes={kLongPageSizes}
        initialSort={{ id: "impressions", direction: "desc" }}
        toolbarActions={<ExportDropdown compact onExport={exportAnchors} />}
      />
    );
  }

  return (
    <section className="workspace-page site-strategy">
      <PageHeader
        kicker="INFORMATION ARCHITECTURE"
        title="Topical Map & Internal Links"
        description="Crawl, Search Console and saved SERP-overlap evidence. Suggestions never invent destination URLs."
        action={
          <>
            <button type="button" className="secondary-button" disabled={busy || rows.length === 0} onClick={() => void loadGscEvidence()}>
              <RefreshCw size={15} aria-hidden />
              {busy ? "Preparing strategy..." : "Load GSC evidence"}
            </button>
            <ExportDropdown label="Export strategy" disabled={snapshot.pages.length === 0} onExport={exportStrategy} />
          </>
        }
      />
      <ErrorLine message={error} />
      <div className="strategy-metrics">
        <Metric value={snapshot.clusters.length} label="URL topic clusters" />
        <Metric value={snapshot.cannibal.length} label="potential conflicts" />
        <Metric value={anchorCount > 0 ? anchorCount : snapshot.links.length} label="link opportunities" />
        <Metric value={snapshot.orphanPages.length} label="orphan candidates" />
      </div>
      <section className="panel strategy-entities">
        <h2>Entity coverage</h2>
        <div className="entity-cloud">
          {snapshot.entities.map((term) => (
            <span key={term.entity} className="entity-chip">
              {term.entity} <small>{term.count}</small>
            </span>
          ))}
        </div>
      </section>
      <div className="dashboard-grid strategy-grid">
        <DataTable
          title="Topical map"
          className="site-strategy-table"
          rows={snapshot.clusters}
          columns={clusterColumns}
          rowKey={(c) => c.name}
          searchableText={(c) => [c.name, ...c.pages.map((p) => p.url)].join(" ")}
          searchPlaceholder="Search cluster or URL..."
          pageSizes={kPageSizes}
          initialSort={{ id: "pages", direction: "desc" }}
          empty={<Empty title="No topical clusters loaded" text="Select and crawl a project first." />}
        />
        <DataTable
          title="Cannibalization candidates"
          className="site-strategy-table"
          rows={snapshot.cannibal}
          columns={conflictColumns}
          rowKey={(c) => `${c.a.url}${c.b.url}`}
          searchableText={(c) => `${c.a.url} ${c.b.url} ${c.a.title ?? ""} ${c.b.title ?? ""}`}
          searchPlaceholder="Search URL or title..."
          pageSizes={kPageSizes}
          initialSort={{ id: "overlap", direction: "desc" }}
          empty={<Empty title="No strong title/H1 conflicts detected" text="The preprocessed snapshot did not find high-overlap candidates." />}
        />
      </div>
      <DataTable
        title="Topic ownership and gaps"
        subtitle="Uses saved Cluster Lab SERP overlap evidence"
        className="site-strategy-table"
        rows={snapshot.portfolio}
        columns={portfolioColumns}
        rowKey={(g) => g.name}
        searchableText={(g) => [g.name, ...g.keywords, ...g.owned, ...g.competitors].join(" ")}
        searchPlaceholder="Search cluster, query or URL..."
        pageSizes={kPageSizes}
        initialSort={{ id: "coverage", direction: "desc" }}
        empty={<Empty title="No SERP portfolio evidence" text="Run SERP-overlap Cluster Lab to create portfolio evidence." />}
      />
      {anchorsTable}
      <DataTable
        title="Suggested internal links"
        subtitle="Preprocessed link graph opportunities from the latest cached crawl strategy"
        className="site-strategy-table"
        rows={snapshot.links}
        columns={linkColumns}
        rowKey={(l) => `${l.from.url}${l.to.url}`}
        searchableText={(l) => `${l.from.url} ${l.to.url} ${l.from.title ?? ""} ${l.to.title ?? ""}`}
        searchPlaceholder="Search source, destination or title..."
        pageSizes={kLongPageSizes}
        initialSort={{ id: "inlinks", direction: "asc" }}
        toolbarActions={<Network size={16} aria-label="Link graph" />}
        empty={<Empty title="No link opportunities loaded" text="The current snapshot did not find missing related internal links." />}
      />
    </section>
  );
}
