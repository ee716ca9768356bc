// The Performance view: local Lighthouse audits of the selected project on mobile, with overview
// cards, a chart of Core Web Vitals against their thresholds, the table of tested pages, a detail
// dialog with Lighthouse's recommendations and the export of the full HTML report. It also holds
// the settings of the background runs and starts the automatic daily run.
import { AlertTriangle, ExternalLink, Loader2, Search, X } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { cloudRequest } from "../lib/cloud";
import { invoke } from "../lib/invoke";
import { PageHeader } from "../lib/kit/PageHeader";
import { SelectMenu } from "../lib/kit/SelectMenu";
import { useDialogFocus } from "../lib/kit/useDialogFocus";
import { cachedLatestCrawl } from "../lib/promiseCache";
import { saveProjectExport } from "../lib/projectExport";
import { readLighthouseResults, runLighthouseBatch, storeLighthouseResults, type LighthouseBatchContext } from "./lighthouseBatch";
import { subscribeLighthouseJob } from "./lighthouseJob";
import { canonicalPageUrl, selectLighthousePages, type GscRow, type LighthouseCrawlRow } from "./lighthousePages";
import {
  customUrlList,
  customUrlsKey,
  estimateText,
  kRotationDays,
  kRotationDaysKey,
  kUrlLimitKey,
  kUrlLimits,
  readRotationDays,
  readUrlLimit,
  selectionSummary,
} from "./performanceSettings";
import { VitalCard } from "./VitalCard";
import { VitalsDistributionChart } from "./VitalsDistributionChart";
import {
  averageOf,
  pageTemplateLabel,
  passesVitals,
  preferredVital,
  rateVital,
  runAtDate,
  scoreBand,
  type LighthouseResultEntry,
} from "./vitalsHelpers";
import "./performance.css";

type Source = "gsc" | "custom";
type RatingTab = "all" | "poor" | "needs" | "good";

const kStrategy = "mobile";
const kRowsPerPage = [10, 25, 50, 100];
const kTabs: { id: RatingTab; label: string }[] = [
  { id: "all", label: "All" },
  { id: "poor", label: "Poor" },
  { id: "needs", label: "Needs improvement" },
  { id: "good", label: "Good" },
];
const kDayMs = 86_400_000;

const seconds = (ms: number) => `${(ms / 1000).toFixed(1)} s`;
const localDateTime = (runAt?: string) => runAtDate(runAt)?.toLocaleString() ?? "";
const runAtMs = (entry: LighthouseResultEntry) => runAtDate(entry.runAt)?.getTime() ?? Number.NEGATIVE_INFINITY;

function urlPath(url: string): string {
  try {
    return new URL(url).pathname || "/";
  } catch {
    return url || "/";
  }
}

async function gscRows(property: string, previous: boolean): Promise<GscRow[]> {
  const path = `/keywords/gsc?property=${encodeURIComponent(property)}&days=28${previous ? "&period=previous" : ""}`;
  try {
    const reply = await cloudRequest<{ rows?: GscRow[] }>(path);
    return Array.isArray(reply?.rows) ? reply.rows : [];
  } catch {
    return [];
  }
}

export function PerformanceView() {
  const [projectId, setProjectId] = useState("");
  const [crawlRows, setCrawlRows] = useState<LighthouseCrawlRow[]>([]);
  const [currentRows, setCurrentRows] = useState<GscRow[]>([]);
  const [previousRows, setPreviousRows] = useState<GscRow[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [results, setResults] = useState<LighthouseResultEntry[]>(() => readLighthouseResults());
  const [job, setJob] = useState(() => ({ running: false, done: 0, total: 0, activeUrl: "" }));
  const [error, setError] = useState("");
  const [search, setSearch] = useState("");
  const [tab, setTab] = useState<RatingTab>("all");
  const [page, setPage] = useState(1);
  const [rowsPerPage, setRowsPerPage] = useState(10);
  const [selected, setSelected] = useState<LighthouseResultEntry | null>(null);
  const [urlLimit, setUrlLimit] = useState(() => readUrlLimit());
  const [rotationDays, setRotationDays] = useState(() => readRotationDays());
  const [source, setSource] = useState<Source>("gsc");
  const [customText, setCustomText] = useState("");
  const [chartSelection, setChartSelection] = useState("aggregate");

  const resultsRef = useRef(results);
  resultsRef.current = results;
  const started = useRef(false);
  const usedAutoKeys = useRef(new Set<string>());

  // A run that an earlier opening of the view started saves its results into storage only; they
  // are read again when this view sees the run end.
  const sawRunning = useRef(false);
  useEffect(
    () =>
      subscribeLighthouseJob((snapshot) => {
        if (snapshot.projectId !== "" && projectId !== "" && snapshot.projectId !== projectId) return;
        setJob({ running: snapshot.running, done: snapshot.done, total: snapshot.total, activeUrl: snapshot.activeUrl });
        if (sawRunning.current && !snapshot.running && !started.current) {
          const stored = readLighthouseResults();
          resultsRef.current = stored;
          setResults(stored);
        }
        sawRunning.current = snapshot.running;
      }),
    [projectId],
  );

  useEffect(() => {
    let live = true;
    (async () => {
      const id = await invoke<string | null>("load_selected_project", {});
      if (!live) return;
      if (!id) {
        setCrawlRows([]);
        setLoaded(true);
        return;
      }
      setProjectId(id);
      setCustomText(localStorage.getItem(customUrlsKey(id)) ?? "");
      const [rows, properties] = await Promise.all([
        cachedLatestCrawl<LighthouseCrawlRow[]>(id),
        invoke<{ gscProperty?: string }>("load_project_google_properties", { projectId: id }),
      ]);
      if (!live) return;
      setCrawlRows(Array.isArray(rows) ? rows : []);
      const property = properties?.gscProperty ?? "";
      const [current, previous] = property ? await Promise.all([gscRows(property, false), gscRows(property, true)]) : [[], []];
      if (!live) return;
      setCurrentRows(current);
      setPreviousRows(previous);
      setLoaded(true);
    })().catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);

  const indexable = useMemo(
    () =>
      crawlRows
        .filter((row) => (row.contentType ?? "").includes("text/html") && row.indexability === "Indexable")
        .map((row) => row.url),
    [crawlRows],
  );
  const gscSelection = useMemo(
    () => selectLighthousePages(currentRows, previousRows, crawlRows, urlLimit, Date.now(), rotationDays),
    [currentRows, previousRows, crawlRows, urlLimit, rotationDays],
  );
  const customList = useMemo(() => customUrlList(customText), [customText]);
  const manualPages = source === "custom" ? customList : gscSelection;

  const projectResults = useMemo(() => {
    const canonical = new Set(indexable.map(canonicalPageUrl));
    return results
      .filter(
        (entry) =>
          entry.strategy === kStrategy &&
          (entry.projectId ? entry.projectId === projectId : canonical.has(canonicalPageUrl(entry.url))),
      )
      .sort((a, b) => runAtMs(b) - runAtMs(a));
  }, [results, indexable, projectId]);
  const latest = useMemo(() => {
    const seen = new Set<string>();
    return projectResults.filter((entry) => !seen.has(entry.url) && !!seen.add(entry.url));
  }, [projectResults]);

  const context: LighthouseBatchContext = {
    projectId,
    started,
    results: () => resultsRef.current,
    saveResults: (list) => {
      resultsRef.current = list;
      setResults(list);
      storeLighthouseResults(list);
    },
    setError,
  };
  const runPages = (pages: string[]) => void runLighthouseBatch(context, pages);

  // The automatic daily run: once per opening, project and UTC day, for pages without a result
  // of the last 24 hours.
  useEffect(() => {
    if (!loaded || projectId === "" || gscSelection.length === 0 || job.running) return;
    const key = `${projectId}:${kStrategy}:${new Date().toISOString().slice(0, 10)}`;
    if (usedAutoKeys.current.has(key)) return;
    usedAutoKeys.current.add(key);
    const since = Date.now() - kDayMs;
    const fresh = new Set(
      resultsRef.current
        .filter((entry) => entry.projectId === projectId && entry.strategy === kStrategy && runAtMs(entry) > since)
        .map((entry) => entry.url),
    );
    const due = gscSelection.filter((url) => !fresh.has(url));
    if (due.length > 0) runPages(due);
  });

  const counts = {
    all: latest.length,
    poor: latest.filter((entry) => scoreBand(entry.performance) === "poor").length,
    needs: latest.filter((entry) => scoreBand(entry.performance) === "needs").length,
    good: latest.filter((entry) => scoreBand(entry.performance) === "good").length,
  };
  const needle = search.trim().toLowerCase();
  const tableRows = latest.filter(
    (entry) => entry.url.toLowerCase().includes(needle) && (tab === "all" || scoreBand(entry.performance) === tab),
  );
  const pages = Math.max(1, Math.ceil(tableRows.length / rowsPerPage));
  const currentPage = Math.min(page, pages);
  const pageRows = tableRows.slice((currentPage - 1) * rowsPerPage, currentPage * rowsPerPage);

  const hasResults = latest.length > 0;
  const avgScore = Math.round(averageOf(latest.map((entry) => entry.performance)));
  const avgLcp = averageOf(latest.map((entry) => preferredVital(entry, "lcp") / 1000));
  const inpValues = latest.map((entry) => preferredVital(entry, "inp")).filter((value) => value > 0);
  const avgInp = Math.round(averageOf(inpValues));
  const avgCls = averageOf(latest.map((entry) => preferredVital(entry, "cls")));
  const passing = latest.filter(passesVitals).length;

  const chartData =
    chartSelection === "aggregate"
      ? latest.slice(0, 100).reverse()
      : projectResults.filter((entry) => String(entry.reportId) === chartSelection).slice(0, 1);
  const chartOptions = [
    { value: "aggregate", label: `Aggregated · ${latest.length} URLs` },
    ...projectResults
      .filter((entry) => entry.reportId !== undefined)
      .slice(0, 100)
      .map((entry) => ({
        value: String(entry.reportId),
        label: `${urlPath(entry.url)} · ${entry.runAt ? localDateTime(entry.runAt) : "saved"}`,
      })),
  ];

  const runDisabled = job.running || manualPages.length === 0;
  const runManual = () => runPages(manualPages.slice(0, urlLimit));
  const headerLabel = job.running ? `${job.done}/${job.total} tested` : source === "custom" ? "Run custom test" : "Run GSC test";
  const share = Math.round((job.done / Math.max(job.total, 1)) * 100);

  const exportReport = async (entry: LighthouseResultEntry) => {
    try {
      const html = await invoke<string>("load_local_lighthouse_report", { reportId: entry.reportId });
      await saveProjectExport(projectId, `lighthouse-${Date.now()}.html`, html, "text/html;charset=utf-8");
    } catch {
      // The export's own notices say what happened.
    }
  };

  return (
    <section className="workspace-page performance-page">
      <PageHeader
        kicker="LOCAL LAB PERFORMANCE"
        title="Lighthouse & Core Web Vitals"
        description={`Background mobile analysis of up to ${urlLimit} pages selected from Search Console evidence, rotation or a user-defined list. Latest crawl: ${indexable.length} indexable URLs.`}
        action={
          <button type="button" className="primary-button" disabled={runDisabled} onClick={runManual}>
            {headerLabel}
          </button>
        }
      />
      <div className="workspace-page__body performance-body">
        {job.running && (
          <div className="performance-progress" role="status" aria-live="polite" aria-busy="true">
            <Loader2 className="spin" size={16} aria-hidden="true" />
            <strong>Local Lighthouse analysis in progress</strong>
            <span className="performance-progress__text">
              {`${job.done} of ${job.total} completed`}
              {job.activeUrl ? ` · ${job.activeUrl}` : ""}
            </span>
            <span className="performance-progress__share">{`${share}%`}</span>
            <div className="performance-progress__bar">
              <div style={{ width: `${share}%` }} />
            </div>
          </div>
        )}
        {error && (
          <div className="crawl-error" role="alert">
            <AlertTriangle size={16} aria-hidden="true" />
            <span>{error}</span>
          </div>
        )}

        <div className="panel performance-overview">
          <div className="panel-heading">
            <h2>Performance overview</h2>
            <span className="pill">{`Local Lighthouse · ${kStrategy}`}</span>
          </div>
          <div className="vital-cards">
            <VitalCard
              label="Performance"
              value={hasResults ? `${avgScore}/100` : "—"}
              rating={hasResults ? rateVital(avgScore, 90, 50, false) : "No data"}
            />
            <VitalCard label="LCP" value={hasResults ? `${avgLcp.toFixed(1)} s` : "—"} rating={hasResults ? rateVital(avgLcp, 2.5, 4, true) : "No data"} />
            <VitalCard
              label="INP"
              value={inpValues.length > 0 ? `${avgInp} ms` : "—"}
              rating={!hasResults ? "No data" : inpValues.length > 0 ? rateVital(avgInp, 200, 500, true) : "No lab data"}
            />
            <VitalCard label="CLS" value={hasResults ? avgCls.toFixed(2) : "—"} rating={hasResults ? rateVital(avgCls, 0.1, 0.25, true) : "No data"} />
          </div>
          <div className="performance-chart-block">
            <div className="panel-heading">
              <div>
                <h3>Core Web Vitals distribution</h3>
                <p className="muted">
                  {chartSelection === "aggregate" ? `Aggregated chart · ${chartData.length} tested URLs` : "Single saved Lighthouse test"}
                </p>
              </div>
              <SelectMenu value={chartSelection} options={chartOptions} onChange={setChartSelection} ariaLabel="Limit chart to a saved test" />
            </div>
            <VitalsDistributionChart results={chartData} />
          </div>
          <p className="muted">
            {hasResults
              ? `Aggregated from ${latest.length} tested URLs; ${latest.length - passing} require review. Hover or focus the chart to inspect exact values.`
              : "No local Lighthouse evidence has been collected yet."}
          </p>
        </div>

        <div className="panel performance-setup">
          <div className="panel-heading">
            <h2>Test setup</h2>
          </div>
          <div className="performance-field">
            <span>Source</span>
            <div className="segmented">
              {(
                [
                  ["gsc", "GSC + rotation"],
                  ["custom", "User-defined URLs"],
                ] as const
              ).map(([value, label]) => (
                <button
                  key={value}
                  type="button"
                  className={source === value ? "active" : ""}
                  aria-pressed={source === value}
                  disabled={job.running}
                  onClick={() => setSource(value)}
                >
                  {label}
                </button>
              ))}
            </div>
          </div>
          {source === "custom" && (
            <label className="performance-field">
              <span>URLs to test (one per line)</span>
              <textarea
                value={customText}
                disabled={job.running}
                rows={5}
                placeholder={"https://example.com/\nhttps://example.com/pricing"}
                onChange={(event) => {
                  setCustomText(event.target.value);
                  if (projectId) localStorage.setItem(customUrlsKey(projectId), event.target.value);
                }}
              />
              <small>{`${customList.length} valid unique URLs · maximum 100`}</small>
            </label>
          )}
          <div className="performance-field">
            <span>URLs per background run</span>
            <SelectMenu
              value={String(urlLimit)}
              options={kUrlLimits.map((n) => ({ value: String(n), label: `Up to ${n} URLs` }))}
              onChange={(value) => {
                setUrlLimit(Number(value));
                localStorage.setItem(kUrlLimitKey, value);
              }}
              ariaLabel="URLs per Lighthouse run"
              disabled={job.running}
            />
          </div>
          {source === "gsc" && (
            <div className="performance-field">
              <span>Rotate additional pages</span>
              <SelectMenu
                value={String(rotationDays)}
                options={kRotationDays.map((n) => ({ value: String(n), label: n === 1 ? "Every day" : `Every ${n} days` }))}
                onChange={(value) => {
                  setRotationDays(Number(value));
                  localStorage.setItem(kRotationDaysKey, value);
                }}
                ariaLabel="Lighthouse rotation interval"
                disabled={job.running}
              />
            </div>
          )}
          <div className="performance-summary">
            <strong>{selectionSummary(manualPages.length, urlLimit)}</strong>
            <span>
              {source === "gsc"
                ? `Five business-priority GSC pages plus a deterministic sample rotating every ${rotationDays} day${rotationDays === 1 ? "" : "s"}.`
                : "Only the valid URLs entered above will be tested."}
            </span>
          </div>
          <div className="performance-summary">
            <strong>{estimateText(manualPages.length)}</strong>
            <span>Separate local renderer process · sequential mobile tests</span>
          </div>
          <button type="button" className="primary-button wide" disabled={runDisabled} onClick={runManual}>
            {job.running ? `Background test ${job.done}/${job.total}` : "Run background performance test"}
          </button>
          <p className="muted">
            {manualPages.length > 0
              ? "The UI remains responsive while the renderer runs one isolated Chromium audit at a time."
              : source === "custom"
                ? "Enter at least one valid HTTP(S) URL."
                : "Connect Search Console and run a crawl to select priority pages."}
          </p>
        </div>

        <div className="panel performance-table-panel">
          <div className="panel-heading">
            <h2>Pages requiring attention</h2>
          </div>
          <div className="performance-table-tools">
            <div className="performance-tabs">
              {kTabs.map(({ id, label }) => (
                <button
                  key={id}
                  type="button"
                  className={tab === id ? "active" : ""}
                  aria-pressed={tab === id}
                  onClick={() => {
                    setTab(id);
                    setPage(1);
                  }}
                >
                  {label} <span className="count">{counts[id]}</span>
                </button>
              ))}
            </div>
            <label className="performance-search">
              <Search size={14} aria-hidden="true" />
              <input
                type="search"
                value={search}
                placeholder="Search pages…"
                onChange={(event) => {
                  setSearch(event.target.value);
                  setPage(1);
                }}
              />
            </label>
          </div>
          <table className="data-table performance-table">
            <thead>
              <tr>
                {["Page", "Type", "Performance", "LCP", "INP", "CLS", "Evidence", "Updated", "Action"].map((column) => (
                  <th key={column}>{column}</th>
                ))}
              </tr>
            </thead>
            <tbody>
              {pageRows.length === 0 ? (
                <tr>
                  <td colSpan={9} className="empty-cell">
                    No results match this view.
                  </td>
                </tr>
              ) : (
                pageRows.map((entry) => (
                  <tr key={`${entry.url}-${entry.reportId ?? entry.runAt}`}>
                    <td title={entry.url}>{urlPath(entry.url)}</td>
                    <td>{pageTemplateLabel(entry.url)}</td>
                    <td>
                      <span className={`score-dot ${scoreBand(entry.performance)}`} aria-hidden="true" /> {entry.performance}
                    </td>
                    <td>{seconds(preferredVital(entry, "lcp"))}</td>
                    <td>{preferredVital(entry, "inp") > 0 ? `${Math.round(preferredVital(entry, "inp"))} ms` : "—"}</td>
                    <td>{preferredVital(entry, "cls").toFixed(2)}</td>
                    <td>
                      <span className="pill">{`LOCAL LAB${entry.cached ? " · CACHED" : ""}`}</span>
                    </td>
                    <td>{entry.runAt ? localDateTime(entry.runAt) : "Saved result"}</td>
                    <td>
                      <button type="button" className="secondary-button" onClick={() => setSelected(entry)}>
                        View details
                      </button>
                    </td>
                  </tr>
                ))
              )}
            </tbody>
          </table>
          <div className="table-footer">
            <span>
              {tableRows.length === 0
                ? "0 items"
                : `${(currentPage - 1) * rowsPerPage + 1}–${Math.min(currentPage * rowsPerPage, tableRows.length)} of ${tableRows.length}`}
            </span>
            <span>Rows per page</span>
            <SelectMenu
              value={String(rowsPerPage)}
              options={kRowsPerPage.map((n) => ({ value: String(n), label: String(n) }))}
              onChange={(value) => {
                setRowsPerPage(Number(value));
                setPage(1);
              }}
              ariaLabel="Rows per page"
            />
            <button type="button" className="secondary-button" disabled={currentPage <= 1} onClick={() => setPage(currentPage - 1)}>
              Previous page
            </button>
            <span>{`${currentPage} / ${pages}`}</span>
            <button type="button" className="secondary-button" disabled={currentPage >= pages} onClick={() => setPage(currentPage + 1)}>
              Next page
            </button>
          </div>
        </div>

        <div className="performance-side">
          <div className="panel">
            <h2>Core Web Vitals assessment</h2>
            <strong>{`${passing} of ${latest.length} URLs pass`}</strong>
            <div className="performance-progress__bar">
              <div style={{ width: `${latest.length > 0 ? (passing / latest.length) * 100 : 0}%` }} />
            </div>
            <p className="muted">Metrics are measured locally in headless Chromium. CrUX field data is a separate optional source.</p>
          </div>
          <div className="panel">
            <h2>Most common issues</h2>
            <ul className="performance-issues">
              <li>
                Slow LCP <strong>{`${latest.filter((entry) => preferredVital(entry, "lcp") > 2500).length} pages`}</strong>
              </li>
              <li>
                Low Lighthouse score <strong>{`${latest.filter((entry) => entry.performance < 90).length} pages`}</strong>
              </li>
              <li>
                Layout instability <strong>{`${latest.filter((entry) => preferredVital(entry, "cls") > 0.1).length} pages`}</strong>
              </li>
            </ul>
          </div>
        </div>
      </div>
      {selected && (
        <LighthouseReportDialog
          entry={selected}
          onClose={() => setSelected(null)}
          onExport={() => void exportReport(selected)}
          onRerun={() => {
            setSelected(null);
            runPages([selected.url]);
          }}
        />
      )}
    </section>
  );
}

function LighthouseReportDialog({
  entry,
  onClose,
  onExport,
  onRerun,
}: {
  entry: LighthouseResultEntry;
  onClose: () => void;
  onExport: () => void;
  onRerun: () => void;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const close = useCallback(onClose, [onClose]);
  useDialogFocus(ref, close);
  const inp = preferredVital(entry, "inp");
  const insights = entry.insights ?? [];
  return (
    <div
      className="modal-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div ref={ref} tabIndex={-1} role="dialog" aria-modal="true" aria-label="Performance report" className="lighthouse-dialog">
        <button type="button" className="small-modal__close" aria-label="Close Lighthouse report" onClick={onClose}>
          <X size={16} aria-hidden="true" />
        </button>
        <p className="kicker">{`LOCAL LIGHTHOUSE · ${entry.strategy.toUpperCase()}${entry.cached ? " · CACHED" : ""}`}</p>
        <h2>Performance report</h2>
        <a href={entry.url} target="_blank" rel="noreferrer noopener">
          {entry.url} <ExternalLink size={12} aria-hidden="true" />
        </a>
        <p className="lighthouse-score">
          <strong>{entry.performance}</strong>/100 performance
        </p>
        <div className="lighthouse-tiles">
          <div>
            <span>LCP</span>
            <strong>{seconds(preferredVital(entry, "lcp"))}</strong>
            <small>Target ≤ 2.5 s</small>
          </div>
          <div>
            <span>INP</span>
            <strong>{inp > 0 ? `${Math.round(inp)} ms` : "No lab data"}</strong>
            <small>Target ≤ 200 ms</small>
          </div>
          <div>
            <span>CLS</span>
            <strong>{preferredVital(entry, "cls").toFixed(2)}</strong>
            <small>Target ≤ 0.10</small>
          </div>
          <div>
            <span>FCP</span>
            <strong>{seconds(preferredVital(entry, "fcp"))}</strong>
            <small>First Contentful Paint</small>
          </div>
        </div>
        {entry.reportId !== undefined && (
          <button type="button" className="primary-button" onClick={onExport}>
            Export full Lighthouse HTML
          </button>
        )}
        <h3>Lighthouse recommendations</h3>
        {insights.length > 0 ? (
          <ul className="lighthouse-insights">
            {insights.map((insight) => (
              <li key={insight.id}>
                <strong>{insight.title}</strong>
                {insight.displayValue && <span className="pill">{insight.displayValue}</span>}
                <p>{insight.description || "Review this Lighthouse audit and apply the recommended optimization."}</p>
              </li>
            ))}
          </ul>
        ) : (
          <div className="lighthouse-no-insights">
            <p>This result was saved before detailed Lighthouse recommendations were enabled.</p>
            <button type="button" className="secondary-button" onClick={onRerun}>
              Rerun and save detailed report
            </button>
          </div>
        )}
      </div>
    </div>
  );
}
