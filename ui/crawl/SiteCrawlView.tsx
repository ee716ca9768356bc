// The Site Crawl view: start and steer a crawl of the selected project, watch its progress and
// live rows, then browse the stored crawls by result tab, issue, quick filter, segment and
// search, open a URL in the inspector, delete a crawl and export the table.
import { Pause, Play, Settings2, Square, Trash2 } from "lucide-react";
import { useCallback, useMemo, useState } from "react";
import { invalidateCrawlCache } from "../lib/promiseCache";
import { ExportDropdown, type ExportFormat } from "../lib/kit/ExportDropdown";
import { SelectMenu } from "../lib/kit/SelectMenu";
import { SmallModal } from "../lib/kit/SmallModal";
import { DataTable, sortRows, type SortDirection, type TableColumn } from "../lib/kit/Table";
import { WorkspacePage } from "../lib/kit/WorkspacePage";
import { UrlInspectorDrawer } from "../inspect/UrlInspectorDrawer";
import {
  controlCrawlJob,
  deleteCrawl,
  deleteCrawlSegment,
  saveCrawlSegment,
  startCrawlJob,
  type CrawlRow,
  type CrawlViewSummary,
} from "./api";
import {
  buildCrawlOptions,
  DEFAULT_CONFIG,
  formatCount,
  isActiveJob,
  progressPercent,
  QUICK_FILTERS,
  RESULT_TABS,
  rowIssues,
  SEGMENT_FIELDS,
  SEGMENT_OPERATORS,
  segmentMatches,
  SORT_KEYS,
  statusClass,
  statusText,
  takeReviewHandOver,
  type CrawlConfigForm,
  type ReviewHandOver,
} from "./crawlLogic";
import { collectRows, exportCrawlTable } from "./exportTable";
import { messageOf } from "./loadable";
import { useCrawlJob } from "./useCrawlJob";
import { useCrawlPage, useCrawlSegments, useCrawlViews, useSelectedProject, type PageSource } from "./useCrawlData";

const kPageSizes = [25, 50, 100, 500];

export function SiteCrawlView() {
  const project = useSelectedProject();
  if (project.status === "loading") return <WorkspacePage title="Site Crawl" subtitle="Loading the selected project…" />;
  if (project.status === "failed")
    return (
      <WorkspacePage title="Site Crawl">
        <div className="form-error" role="alert">
          {project.message}
        </div>
      </WorkspacePage>
    );
  if (project.value === "")
    return (
      <WorkspacePage title="Site Crawl">
        <div className="panel empty-state">Select a project to crawl its site.</div>
      </WorkspacePage>
    );
  return <SiteCrawlWorkspace projectId={project.value} />;
}

function crawlLabel(view: CrawlViewSummary): string {
  return `${view.startUrl} · ${view.createdAt} UTC`;
}

function SiteCrawlWorkspace({ projectId }: { projectId: string }) {
  const [review, setReview] = useState<ReviewHandOver>(() => takeReviewHandOver(window.sessionStorage));
  const [startUrl, setStartUrl] = useState("");
  const [limit, setLimit] = useState("500");
  const [config, setConfig] = useState<CrawlConfigForm>(DEFAULT_CONFIG);
  const [configOpen, setConfigOpen] = useState(false);
  const [actionError, setActionError] = useState("");
  const [busy, setBusy] = useState(false);
  const [viewsVersion, setViewsVersion] = useState(0);
  const [chosenCrawl, setChosenCrawl] = useState<number | null>(null);
  const [mode, setMode] = useState<"auto" | "live" | "saved">("auto");
  const [tab, setTab] = useState(review.tab);
  const [issue, setIssue] = useState(review.issue);
  const [quick, setQuick] = useState("all");
  const [segmentId, setSegmentId] = useState("");
  const [query, setQuery] = useState("");
  const [sort, setSort] = useState<{ columnId: string; direction: SortDirection } | null>(null);
  const [page, setPage] = useState(1);
  const [pageSize, setPageSize] = useState(kPageSizes[0]);
  const [inspected, setInspected] = useState<CrawlRow | null>(null);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [segmentFormOpen, setSegmentFormOpen] = useState(false);

  const onFinished = useCallback(
    (crawlId: number | null) => {
      invalidateCrawlCache(projectId);
      setViewsVersion((v) => v + 1);
      if (crawlId !== null) {
        setChosenCrawl(crawlId);
        setMode("saved");
        setPage(1);
      }
    },
    [projectId],
  );
  const { state: jobState, refresh: refreshJob, watch } = useCrawlJob(projectId, onFinished);
  const views = useCrawlViews(projectId, viewsVersion);
  const [segments, reloadSegments] = useCrawlSegments(projectId);

  const job = jobState.status === "ready" ? jobState.value.job : null;
  const progress = jobState.status === "ready" ? jobState.value.progress : null;
  const viewList = views.status === "ready" ? views.value : [];
  const selectedView = viewList.find((v) => v.id === chosenCrawl) ?? viewList[0] ?? null;
  const active = isActiveJob(job);
  const showLive = mode === "live" || (mode === "auto" && (active || (!selectedView && job !== null)));
  const segmentList = segments.status === "ready" ? segments.value : [];
  const segment = segmentList.find((s) => String(s.id) === segmentId) ?? null;

  const savedQuery = selectedView
    ? {
        crawlId: selectedView.id,
        tab,
        issueFilter: issue,
        query,
        sort: sort ? (SORT_KEYS[sort.columnId] ?? "") : "",
        direction: sort?.direction ?? "asc",
        segment: quick,
        offset: (page - 1) * pageSize,
        limit: pageSize,
      }
    : null;
  const source: PageSource = showLive
    ? { kind: "live", projectId, offset: (page - 1) * pageSize, limit: pageSize, polling: active }
    : savedQuery
      ? { kind: "saved", query: savedQuery }
      : { kind: "none" };
  const pageState = useCrawlPage(source);
  const pageRows = pageState.status === "ready" ? pageState.value.rows : [];
  const total = pageState.status === "ready" ? pageState.value.total : 0;

  const shownRows = useMemo(() => {
    let rows = segment ? pageRows.filter((row) => segmentMatches(row, segment)) : pageRows;
    if (showLive && query.trim() !== "") {
      const needle = query.trim().toLowerCase();
      rows = rows.filter((row) => `${row.url} ${row.title}`.toLowerCase().includes(needle));
    }
    if (showLive && sort) {
      const column = columns.find((c) => c.id === sort.columnId);
      if (column?.sortValue) rows = sortRows(rows, column.sortValue, sort.direction);
    }
    return rows;
  }, [pageRows, segment, showLive, query, sort]);

  const resetPage = () => setPage(1);
  const run = async (work: () => Promise<unknown>) => {
    setBusy(true);
    setActionError("");
    try {
      await work();
    } catch (error) {
      setActionError(messageOf(error));
    } finally {
      setBusy(false);
    }
  };

  const start = () =>
    run(async () => {
      const jobId = await startCrawlJob(projectId, startUrl.trim(), Number(limit) || 0, buildCrawlOptions(config));
      watch(jobId);
      setMode("live");
      setPage(1);
      await refreshJob();
    });
  const control = (action: "pause" | "resume" | "stop") =>
    run(async () => {
      await controlCrawlJob(projectId, action);
      await refreshJob();
    });
  const removeCrawl = () =>
    run(async () => {
      if (!selectedView) return;
      setConfirmDelete(false);
      await deleteCrawl(selectedView.id);
      invalidateCrawlCache(projectId);
      setChosenCrawl(null);
      setViewsVersion((v) => v + 1);
      setPage(1);
    });
  const exportTable = (format: ExportFormat) =>
    run(async () => {
      const rows = showLive
        ? await collectRows({ kind: "live", projectId })
        : savedQuery
          ? await collectRows({ kind: "saved", query: savedQuery })
          : [];
      await exportCrawlTable(projectId, showLive ? "live" : tab, rows, segment, format);
    });

  const tabCounts = selectedView?.facets?.tabCounts ?? {};
  const issueSummaries = selectedView?.facets?.issueSummaries?.[tab] ?? [];
  const issueOptions = [
    { value: "all", label: "All issues" },
    ...issueSummaries.map(({ label, count }) => ({ value: label, label: `${label} (${formatCount(count)})` })),
  ];
  if (issue !== "all" && !issueSummaries.some((entry) => entry.label === issue)) issueOptions.push({ value: issue, label: issue });

  const crawled = showLive ? (job?.urlCount ?? 0) : 0;
  const percent = progress ? progressPercent(job?.urlCount ?? 0, progress.discoveredCount, progress.limit) : 0;

  return (
    <WorkspacePage
      title="Site Crawl"
      subtitle="Crawl the project's site, follow the crawl live and review every URL by result tab and issue."
    >
      <section className="panel crawl-controls" aria-label="Crawl controls">
        <div className="crawl-controls__row">
          <label className="crawl-field crawl-field--url">
            <span className="crawl-field__label">Start URL</span>
            <input value={startUrl} placeholder="https://example.com/" onChange={(e) => setStartUrl(e.target.value)} />
          </label>
          <label className="crawl-field crawl-field--limit">
            <span className="crawl-field__label">URL limit</span>
            <input inputMode="numeric" value={limit} onChange={(e) => setLimit(e.target.value.replace(/[^0-9]/g, ""))} />
          </label>
          <div className="crawl-controls__actions">
            <button type="button" className="primary-button" disabled={busy || active || startUrl.trim() === ""} onClick={start}>
              <Play size={15} aria-hidden />
              Start crawl
            </button>
            {job?.state === "paused" ? (
              <button type="button" className="secondary-button" disabled={busy} onClick={() => control("resume")}>
                <Play size={15} aria-hidden />
                Resume
              </button>
            ) : (
              <button type="button" className="secondary-button" disabled={busy || job?.state !== "running"} onClick={() => control("pause")}>
                <Pause size={15} aria-hidden />
                Pause
              </button>
            )}
            <button type="button" className="secondary-button danger" disabled={busy || !active} onClick={() => control("stop")}>
              <Square size={15} aria-hidden />
              Stop
            </button>
            <button
              type="button"
              className="secondary-button"
              aria-expanded={configOpen}
              onClick={() => setConfigOpen((open) => !open)}
            >
              <Settings2 size={15} aria-hidden />
              Crawl settings
            </button>
          </div>
        </div>
        {configOpen ? <CrawlConfigPanel config={config} onChange={setConfig} /> : null}
        {actionError ? (
          <div className="form-error" role="alert">
            {actionError}
          </div>
        ) : null}
        {jobState.status === "failed" ? (
          <div className="form-error" role="alert">
            {jobState.message}
          </div>
        ) : null}
        {job ? (
          <div className="crawl-progress" aria-label="Crawl progress">
            <div className="crawl-progress__head">
              <span className={`crawl-state crawl-state--${job.state}`} role="status">
                {`Crawl ${job.state}`}
              </span>
              <span className="crawl-progress__url">{job.startUrl}</span>
            </div>
            <div
              className={`crawl-progress__bar${job.state === "running" ? " active" : ""}`}
              role="progressbar"
              aria-label="Crawled share"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={percent}
            >
              <span className="crawl-progress__fill" style={{ width: `${percent}%` }} />
            </div>
            <dl className="crawl-progress__figures">
              <Figure label="Crawled" value={formatCount(job.urlCount)} />
              <Figure label="Discovered" value={formatCount(progress?.discoveredCount ?? 0)} />
              <Figure label="Queued" value={formatCount(progress?.queuedCount ?? 0)} />
              <Figure label="Limit" value={progress && progress.limit > 0 ? formatCount(progress.limit) : "No limit"} />
            </dl>
            {job.error ? (
              <div className="form-error" role="alert">
                {job.error}
              </div>
            ) : null}
          </div>
        ) : null}
      </section>

      <section className="panel crawl-history" aria-label="Crawl history">
        <div className="crawl-history__row">
          <div className="crawl-field crawl-field--history">
            <span className="crawl-field__label">Stored crawl</span>
            <SelectMenu
              ariaLabel="Stored crawl"
              value={selectedView ? String(selectedView.id) : ""}
              placeholder={views.status === "loading" ? "Loading crawls…" : "No stored crawls yet"}
              options={viewList.map((view) => ({
                value: String(view.id),
                label: crawlLabel(view),
                description: `${formatCount(view.urlCount)} URLs · ${formatCount(view.facets?.issueCount ?? 0)} with issues`,
              }))}
              onChange={(value) => {
                setChosenCrawl(Number(value));
                setMode("saved");
                resetPage();
              }}
            />
          </div>
          {job && !showLive ? (
            <button type="button" className="secondary-button" onClick={() => (setMode("live"), resetPage())}>
              Show live rows
            </button>
          ) : null}
          {showLive && selectedView ? (
            <button type="button" className="secondary-button" onClick={() => (setMode("saved"), resetPage())}>
              Show stored crawl
            </button>
          ) : null}
          <button
            type="button"
            className="secondary-button danger"
            disabled={!selectedView || busy}
            onClick={() => setConfirmDelete(true)}
          >
            <Trash2 size={15} aria-hidden />
            Delete crawl
          </button>
        </div>
        {views.status === "failed" ? (
          <div className="form-error" role="alert">
            {views.message}
          </div>
        ) : null}
      </section>

      {review.present ? (
        <div className="crawl-review" role="note">
          <span>
            {review.title !== null ? (
              <>
                <strong>Dashboard issue:</strong> {review.title} · {formatCount(total)} affected URLs
              </>
            ) : (
              "Filtered crawl evidence"
            )}
          </span>
          <button
            type="button"
            className="text-button"
            onClick={() => {
              setReview({ tab: "Internal", issue: "all", title: null, present: false });
              setTab("Internal");
              setIssue("all");
              resetPage();
            }}
          >
            Show all results
          </button>
        </div>
      ) : null}

      {!showLive ? (
        <div className="crawl-tabs" role="tablist" aria-label="Result tabs">
          {RESULT_TABS.map((name) => {
            const issueTotal = selectedView?.facets?.tabIssueCounts?.[name] ?? 0;
            return (
              <button
                key={name}
                type="button"
                role="tab"
                aria-selected={tab === name}
                className={`crawl-tab${tab === name ? " active" : ""}`}
                onClick={() => {
                  setTab(name);
                  setIssue("all");
                  resetPage();
                }}
              >
                {name}{" "}
                <span className="crawl-tab__count">{formatCount(tabCounts[name] ?? 0)}</span>
                {issueTotal > 0 && name !== "Internal" ? (
                  <span className="crawl-tab__issues" title={`${issueTotal} URLs with issues`}>
                    {formatCount(issueTotal)}
                  </span>
                ) : null}
              </button>
            );
          })}
        </div>
      ) : null}

      <DataTable<CrawlRow>
        title={showLive ? "Live crawl rows" : tab}
        subtitle={showLive ? `${formatCount(total)} URLs crawled so far` : `${formatCount(total)} URLs`}
        rows={shownRows}
        columns={columns}
        rowKey={(row, index) => `${row.url}#${index}`}
        empty={emptyText(pageState, showLive, selectedView !== null)}
        pageSizes={kPageSizes}
        onRowClick={setInspected}
        searchPlaceholder="Search URLs and titles…"
        toolbarActions={
          <ExportDropdown onExport={exportTable} disabled={busy || total === 0} label="Export table" />
        }
        filterTrail={
          <div className="crawl-filters">
            {!showLive ? (
              <>
                <div className="crawl-filter">
                  <SelectMenu
                    ariaLabel="Issue filter"
                    value={issue}
                    options={issueOptions}
                    onChange={(value) => {
                      setIssue(value);
                      resetPage();
                    }}
                  />
                </div>
                <div className="crawl-filter">
                  <SelectMenu
                    ariaLabel="Quick filter"
                    value={quick}
                    options={QUICK_FILTERS}
                    onChange={(value) => {
                      setQuick(value);
                      resetPage();
                    }}
                  />
                </div>
              </>
            ) : null}
            <div className="crawl-filter">
              <SelectMenu
                ariaLabel="Segment"
                value={segmentId}
                placeholder="No segment"
                options={[
                  { value: "", label: "No segment" },
                  ...segmentList.map((s) => ({ value: String(s.id), label: s.name, description: `${s.field} ${s.operator} ${s.value}` })),
                ]}
                onChange={setSegmentId}
              />
            </div>
            <button type="button" className="text-button" onClick={() => setSegmentFormOpen(true)}>
              New segment
            </button>
            {segment ? (
              <button
                type="button"
                className="text-button"
                onClick={() =>
                  run(async () => {
                    await deleteCrawlSegment(projectId, segment.id);
                    setSegmentId("");
                    reloadSegments();
                  })
                }
              >
                Delete segment
              </button>
            ) : null}
            {segment ? <span className="crawl-filters__note">Segment applied to the rows of this page</span> : null}
          </div>
        }
        serverPagination={{
          page,
          pageSize,
          total,
          onChange: (next, size) => {
            setPage(next);
            setPageSize(size);
          },
          onSortChange: (columnId, direction) => {
            setSort({ columnId, direction });
            resetPage();
          },
          onQueryChange: (text) => {
            setQuery(text);
            resetPage();
          },
        }}
      />

      {pageState.status === "failed" ? (
        <div className="form-error" role="alert">
          {pageState.message}
        </div>
      ) : null}

      {inspected ? <UrlInspectorDrawer row={inspected} rows={pageRows} onClose={() => setInspected(null)} /> : null}

      {confirmDelete && selectedView ? (
        <SmallModal title="Delete this crawl?" onClose={() => setConfirmDelete(false)}>
          <p className="crawl-confirm__text">
            {crawlLabel(selectedView)} and its {formatCount(selectedView.urlCount)} URLs are removed from this computer.
          </p>
          <div className="form-actions">
            <button type="button" className="secondary-button danger" onClick={removeCrawl}>
              Delete
            </button>
            <button type="button" className="secondary-button" onClick={() => setConfirmDelete(false)}>
              Cancel
            </button>
          </div>
        </SmallModal>
      ) : null}

      {segmentFormOpen ? (
        <SegmentForm
          onClose={() => setSegmentFormOpen(false)}
          onSave={async (name, field, operator, value) => {
            const id = await saveCrawlSegment(projectId, name, field, operator, value);
            reloadSegments();
            setSegmentId(String(id));
            setSegmentFormOpen(false);
          }}
        />
      ) : null}
    </WorkspacePage>
  );
}

function emptyText(state: ReturnType<typeof useCrawlPage>, live: boolean, hasCrawl: boolean): string {
  if (state.status === "loading") return "Loading rows…";
  if (live) return "No rows crawled yet.";
  return hasCrawl ? "No URLs match these filters." : "No stored crawl yet: start a crawl above.";
}

const columns: TableColumn<CrawlRow>[] = [
  {
    id: "address",
    label: "Address",
    render: (row) => <span className="crawl-cell__url">{row.url}</span>,
    sortValue: (row) => row.url,
    width: "34%",
  },
  {
    id: "status",
    label: "Status",
    render: (row) => <span className={`crawl-status ${statusClass(row.status)}`}>{statusText(row.status)}</span>,
    sortValue: (row) => row.status,
    width: 80,
  },
  { id: "indexability", label: "Indexability", render: (row) => row.indexability, sortValue: (row) => row.indexability, width: 150 },
  { id: "title", label: "Title", render: (row) => row.title || "—" },
  { id: "words", label: "Words", render: (row) => formatCount(row.wordCount), sortValue: (row) => row.wordCount, width: 80 },
  { id: "depth", label: "Depth", render: (row) => row.depth, sortValue: (row) => row.depth, width: 70 },
  { id: "inlinks", label: "Inlinks", render: (row) => row.inlinks ?? 0, sortValue: (row) => row.inlinks ?? 0, width: 80 },
  {
    id: "issues",
    label: "Issues",
    render: (row) => {
      const issues = rowIssues(row);
      return issues.length === 0 ? "—" : <span title={issues.join("\n")}>{issues.length}</span>;
    },
    width: 70,
  },
];

function Figure({ label, value }: { label: string; value: string }) {
  return (
    <div className="crawl-figure">
      <dt>{label}</dt>
      <dd>{value}</dd>
    </div>
  );
}

function CrawlConfigPanel({ config, onChange }: { config: CrawlConfigForm; onChange: (next: CrawlConfigForm) => void }) {
  const text = (key: keyof CrawlConfigForm, label: string, placeholder = "", multiline = false) => (
    <label className="crawl-field">
      <span className="crawl-field__label">{label}</span>
      {multiline ? (
        <textarea
          value={config[key] as string}
          placeholder={placeholder}
          onChange={(e) => onChange({ ...config, [key]: e.target.value })}
        />
      ) : (
        <input value={config[key] as string} placeholder={placeholder} onChange={(e) => onChange({ ...config, [key]: e.target.value })} />
      )}
    </label>
  );
  const toggle = (key: "respectRobots" | "renderJavascript" | "removeQuery", label: string) => (
    <label className="crawl-toggle">
      <input type="checkbox" checked={config[key]} onChange={(e) => onChange({ ...config, [key]: e.target.checked })} />
      <span>{label}</span>
    </label>
  );
  return (
    <div className="crawl-config" role="group" aria-label="Crawl settings">
      <div className="crawl-config__grid">
        {text("userAgent", "User agent", "Quillon/0.1")}
        {text("timeout", "Timeout (seconds)", "Crawler default")}
        {text("concurrency", "Concurrency", "Crawler default")}
        {text("maxDepth", "Max depth", "No limit")}
        {text("maxRedirects", "Max redirects", "Crawler default")}
        {text("maxPageSizeKb", "Max page size (KB)", "Crawler default")}
        {text("maxLinksPerPage", "Max links per page", "Crawler default")}
        {text("includeRegex", "Include pattern", "Regular expression")}
        {text("excludeRegex", "Exclude pattern", "Regular expression")}
        {text("stripParameters", "Strip parameters", "utm_source, utm_medium")}
        {text("proxyUrl", "Proxy URLs", "One proxy URL per line", true)}
        {text("customRobotsRules", "Custom robots rules", "Disallow: /private", true)}
        {text("cookies", "Cookies", "name=value; other=value")}
      </div>
      <div className="crawl-config__toggles">
        {toggle("respectRobots", "Respect robots.txt")}
        {toggle("renderJavascript", "Render JavaScript")}
        {toggle("removeQuery", "Remove query strings")}
      </div>
    </div>
  );
}

function SegmentForm({
  onClose,
  onSave,
}: {
  onClose: () => void;
  onSave: (name: string, field: string, operator: string, value: string) => Promise<void>;
}) {
  const [name, setName] = useState("");
  const [field, setField] = useState<string>("url");
  const [operator, setOperator] = useState<string>("contains");
  const [value, setValue] = useState("");
  const [error, setError] = useState("");
  const save = () => onSave(name, field, operator, value).catch((e) => setError(messageOf(e)));
  return (
    <SmallModal title="New segment" onClose={onClose} className="crawl-segment-form">
      <div className="crawl-segment-form__fields">
        <label className="crawl-field">
          <span className="crawl-field__label">Segment name</span>
          <input value={name} onChange={(e) => setName(e.target.value)} />
        </label>
        <div className="crawl-field">
          <span className="crawl-field__label">Field</span>
          <SelectMenu ariaLabel="Segment field" value={field} options={SEGMENT_FIELDS.map((f) => ({ value: f, label: f }))} onChange={setField} />
        </div>
        <div className="crawl-field">
          <span className="crawl-field__label">Operator</span>
          <SelectMenu
            ariaLabel="Segment operator"
            value={operator}
            options={SEGMENT_OPERATORS.map((o) => ({ value: o, label: o }))}
            onChange={setOperator}
          />
        </div>
        <label className="crawl-field">
          <span className="crawl-field__label">Segment value</span>
          <input value={value} onChange={(e) => setValue(e.target.value)} />
        </label>
        {error ? (
          <div className="form-error" role="alert">
            {error}
          </div>
        ) : null}
        <div className="form-actions">
          <button type="button" className="primary-button" onClick={save}>
            Save segment
          </button>
        </div>
      </div>
    </SmallModal>
  );
}

