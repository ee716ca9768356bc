// The Algorithm Monitor: Google's published ranking updates as a timeline, and for a chosen
// update the Search Console evidence of two equal windows, the affected pages and a response plan.
import type { ReactNode } from "react";
import { AlertTriangle, ArrowDownRight, ArrowUpRight, ExternalLink, RefreshCw, ShieldCheck } from "lucide-react";
import { PageHeader } from "../../lib/kit/PageHeader";
import { SelectMenu } from "../../lib/kit/SelectMenu";
import { DataTable, type TableColumn } from "../../lib/kit/Table";
import {
  beginSortValue,
  deltaChip,
  endSortValue,
  evidenceDays,
  formatPosition,
  localDateTime,
  positionSortValue,
  severityBadge,
  signedDelta,
  updateDescription,
  updateName,
  type AffectedPage,
  type AlgorithmImpact,
  type AlgorithmUpdate,
} from "./algorithmMonitor";
import { useAlgorithmMonitor } from "./useAlgorithmMonitor";
import "./market.css";

const isWebAddress = (url: string) => /^https?:\/\//i.test(url);
const whole = (value: number | undefined) => Number(value ?? 0).toFixed(0);

function DeltaChip({ percent }: { percent: number | undefined }) {
  const chip = deltaChip(percent);
  return (
    <span className={chip.className}>
      {chip.down ? <ArrowDownRight size={15} aria-hidden="true" /> : <ArrowUpRight size={15} aria-hidden="true" />}
      {chip.text}
    </span>
  );
}

function Metric({ label, value, small }: { label: string; value: ReactNode; small: string }) {
  return (
    <section className="panel algorithm-metric" aria-label={label}>
      <span className="algorithm-metric__label">{label}</span>
      <strong className="algorithm-metric__value">{value}</strong>
      <small className="algorithm-metric__small">{small}</small>
    </section>
  );
}

const pageColumns: TableColumn<AffectedPage>[] = [
  {
    id: "page",
    label: "Page",
    width: "38%",
    render: (row) =>
      isWebAddress(row.page) ? (
        <a className="url-cell" href={row.page} target="_blank" rel="noreferrer">
          {row.page}
        </a>
      ) : (
        <span className="url-cell">{row.page}</span>
      ),
    sortValue: (row) => row.page,
  },
  { id: "before", label: "Clicks before", render: (row) => Number(row.clicksBefore ?? 0).toLocaleString(), sortValue: (row) => Number(row.clicksBefore ?? 0) },
  { id: "during", label: "Clicks during", render: (row) => Number(row.clicksDuring ?? 0).toLocaleString(), sortValue: (row) => Number(row.clicksDuring ?? 0) },
  {
    id: "change",
    label: "Change",
    render: (row) => <span className={`algorithm-delta ${Number(row.clickDelta ?? 0) < 0 ? "down" : "up"}`}>{signedDelta(row.clickDelta)}</span>,
    sortValue: (row) => Number(row.clickDelta ?? 0),
  },
  { id: "positionBefore", label: "Position before", render: (row) => formatPosition(row.positionBefore), sortValue: (row) => positionSortValue(row.positionBefore) },
  { id: "positionDuring", label: "Position during", render: (row) => formatPosition(row.positionDuring), sortValue: (row) => positionSortValue(row.positionDuring) },
];

function ImpactPanels({ impact }: { impact: AlgorithmImpact }) {
  const pages = Array.isArray(impact.affectedPages) ? impact.affectedPages : [];
  const actions = Array.isArray(impact.actions) ? impact.actions : [];
  return (
    <>
      <div className="algorithm-metrics">
        <Metric label="Impact assessment" value={impact.risk ?? ""} small={`${impact.confidence ?? ""} confidence`} />
        <Metric label="Clicks" value={<DeltaChip percent={impact.clickChangePct} />} small={`${whole(impact.before?.clicks)} → ${whole(impact.during?.clicks)}`} />
        <Metric
          label="Impressions"
          value={<DeltaChip percent={impact.impressionChangePct} />}
          small={`${whole(impact.before?.impressions)} → ${whole(impact.during?.impressions)}`}
        />
        <Metric label="Evidence windows" value={`${evidenceDays(impact.during)} days`} small="equal before/during periods" />
      </div>
      <DataTable
        title="Affected pages"
        subtitle={`${pages.length} URLs compared across equal evidence windows`}
        rows={pages}
        columns={pageColumns}
        rowKey={(row) => row.page}
        searchableText={(row) => row.page}
        searchPlaceholder="Search affected URL…"
        pageSizes={[10, 25, 50, 100]}
        initialSort={{ id: "change", direction: "asc" }}
        empty={
          <div className="algorithm-empty">
            <strong>No page-level impact data</strong>
            <span>Search Console returned no page data for these comparison windows.</span>
          </div>
        }
        className="algorithm-pages"
        minWidth={760}
      />
      <section className="panel action-plan" aria-label="Recommended action plan">
        <ShieldCheck size={22} aria-hidden="true" className="action-plan__icon" />
        <div>
          <span className="eyebrow">EVIDENCE-BASED RESPONSE</span>
          <h2>Recommended action plan</h2>
          <ol>
            {actions.map((action, index) => (
              <li key={index}>{action}</li>
            ))}
          </ol>
          {impact.disclaimer ? <p className="action-plan__disclaimer">{impact.disclaimer}</p> : null}
        </div>
      </section>
    </>
  );
}

export function AlgorithmMonitorView() {
  const { updates, selectedId, property, impact, busy, error, refresh, analyze, select, openSource } = useAlgorithmMonitor();

  const columns: TableColumn<AlgorithmUpdate>[] = [
    {
      id: "name",
      label: "Google update",
      width: "32%",
      render: (row) => (
        <div className="algorithm-update">
          <strong>{updateName(row)}</strong>
          <span>{row.status_impact || "Official Search Status event"}</span>
        </div>
      ),
      sortValue: (row) => updateName(row).toLowerCase(),
    },
    { id: "begin", label: "Started", render: (row) => localDateTime(row.begin), sortValue: beginSortValue },
    {
      id: "end",
      label: "Ended",
      render: (row) => (row.end ? localDateTime(row.end) : <span className="success-pill">Rolling out</span>),
      sortValue: endSortValue,
    },
    {
      id: "severity",
      label: "Severity",
      render: (row) => {
        const badge = severityBadge(row.severity);
        return <span className={badge.className}>{badge.text}</span>;
      },
      sortValue: (row) => row.severity ?? "",
    },
    {
      id: "actions",
      label: "Actions",
      width: "138px",
      render: (row) => (
        <div className="algorithm-row-actions">
          <button
            type="button"
            className={`text-button${row.id === selectedId ? " selected" : ""}`}
            aria-label={`Select ${updateName(row)} for impact analysis`}
            onClick={() => select(row.id)}
          >
            {row.id === selectedId ? "Selected" : "Analyze"}
          </button>
          <button type="button" className="icon-button" aria-label={`Open official source for ${updateName(row)}`} onClick={() => openSource(row)}>
            <ExternalLink size={15} aria-hidden="true" />
          </button>
        </div>
      ),
    },
  ];

  return (
    <div className="algorithm-page">
      <PageHeader
        kicker="OFFICIAL GOOGLE UPDATE INTELLIGENCE"
        title="Algorithm Monitor"
        description="Verified update timeline and Search Console impact analysis. Correlation is not represented as causation."
        action={
          <button type="button" className="secondary-button" onClick={() => void refresh()} disabled={busy}>
            <RefreshCw size={15} aria-hidden="true" />
            Refresh official feed
          </button>
        }
      />
      {error ? (
        <div className="crawl-error" role="alert">
          <AlertTriangle size={16} aria-hidden="true" />
          <span>{error}</span>
        </div>
      ) : null}
      <section className="panel algorithm-toolbar">
        <div className="algorithm-toolbar__field">
          <span className="field-label">Google update</span>
          <SelectMenu
            value={selectedId}
            onChange={select}
            ariaLabel="Google update"
            options={updates.map((update) => ({ value: update.id, label: updateName(update), description: updateDescription(update) }))}
          />
        </div>
        <div className="algorithm-toolbar__property">
          <span className="field-label">GSC property</span>
          {property ? <code>{property}</code> : <span className="algorithm-toolbar__none">Not selected</span>}
        </div>
        <button type="button" className="primary-button" onClick={() => void analyze()} disabled={busy || selectedId === ""}>
          {busy ? "Analyzing…" : "Analyze impact"}
        </button>
      </section>
      <DataTable
        title="Official Google update timeline"
        subtitle={`${updates.length} verified Search Status events`}
        rows={updates}
        columns={columns}
        rowKey={(row) => row.id}
        searchableText={(row) => `${updateName(row)} ${row.status_impact ?? ""} ${row.severity ?? ""}`}
        searchPlaceholder="Search updates…"
        pageSizes={[10, 25, 50]}
        initialSort={{ id: "begin", direction: "desc" }}
        empty={
          <div className="algorithm-empty">
            <strong>{busy ? "Loading official feed…" : "No official updates available"}</strong>
            <span>Refresh the feed to try again.</span>
          </div>
        }
        className="algorithm-timeline"
        minWidth={760}
      />
      {impact ? <ImpactPanels impact={impact} /> : null}
    </div>
  );
}
