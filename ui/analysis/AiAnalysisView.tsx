// The AI Analysis view: the project's optimisation backlog from the newest crawl, with fix
// instructions, ignore and restore, live re-checks of an issue's URLs, exports, and a jump to the
// affected pages in Site Crawl.
import { Bot, EyeOff, FileSearch, RefreshCw, RotateCcw, Wrench, X } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { CrawlRow } from "../crawl/api";
import { showNotice } from "../lib/cloud";
import { ExportDropdown, type ExportFormat } from "../lib/kit/ExportDropdown";
import { PageHeader } from "../lib/kit/PageHeader";
import { SelectMenu } from "../lib/kit/SelectMenu";
import { DataTable, type TableColumn } from "../lib/kit/Table";
import { ViewLoader } from "../lib/kit/ViewLoader";
import { messageOf } from "../lib/loadable";
import { invalidateCrawlCache } from "../lib/promiseCache";
import { saveProjectExport } from "../lib/projectExport";
import { FixInstructionsDialog, RetestDialog, type RetestState } from "./AiAnalysisDialogs";
import { backlogHtmlReport, backlogTableExport, itemExport, type NamedExport } from "./aiAnalysisExport";
import { finalizeCrawlRetest, listCrawls, loadLatestCrawl, retestCrawlUrl, setIssueIgnored } from "./analysisApi";
import {
  buildBacklog,
  fixedSinceBaseline,
  isAiIssue,
  isIgnored,
  issueCategoryLabel,
  severityBucket,
  summarizeFix,
  technicalScore,
  type BacklogItem,
  type SeverityBucket,
} from "./backlog";
import { runRetest } from "./retest";
import { useAiAnalysis, type AnalysisData } from "./useAiAnalysis";

type Category = "all" | SeverityBucket;
type StatusFilter = "active" | "ignored" | "all";

const kCategories: { value: Category; label: string }[] = [
  { value: "all", label: "All" },
  { value: "critical", label: "Critical" },
  { value: "warning", label: "Warning" },
  { value: "opportunity", label: "Opportunity" },
];
const kStatusOptions = [
  { value: "active", label: "Active issues" },
  { value: "ignored", label: "Ignored issues" },
  { value: "all", label: "All statuses" },
];
const kImpactOrder: Record<string, number> = { High: 0, Medium: 1, Low: 2 };

// Takes the category chosen on the Overview, once.
function takeCategoryHandOver(): Category {
  const value = window.sessionStorage.getItem("analysis-category-filter");
  window.sessionStorage.removeItem("analysis-category-filter");
  return value === "critical" || value === "warning" || value === "opportunity" ? value : "all";
}

export function AiAnalysisView({ navigate }: { navigate: (view: string) => void }) {
  const [initialCategory] = useState<Category>(takeCategoryHandOver);
  const { state, update } = useAiAnalysis();
  // The Overview's request to scroll to the list is taken once, after the first load.
  const [scrollToList, setScrollToList] = useState(false);
  const scrollTaken = useRef(false);
  useEffect(() => {
    if (state.status !== "ready" || scrollTaken.current) return;
    scrollTaken.current = true;
    const wanted = window.sessionStorage.getItem("analysis-scroll-to-list");
    window.sessionStorage.removeItem("analysis-scroll-to-list");
    setScrollToList(wanted === "1");
  }, [state.status]);
  if (state.status !== "ready") return <ViewLoader viewName="AI Analysis" message="Loading verified crawl evidence…" />;
  const data = state.value;
  if (!data.projectId || data.rows.length === 0) {
    return (
      <section className="workspace-page AiAnalysis">
        <PageHeader kicker="VERIFIED CRAWL INTELLIGENCE" title="AI Analysis" />
        <div className="panel empty-state AiAnalysis__empty">
          <p>No crawl evidence</p>
          <button type="button" className="primary-button" onClick={() => navigate("Site Crawl")}>
            Start site crawl
          </button>
        </div>
      </section>
    );
  }
  return (
    <BacklogScreen data={data} update={update} navigate={navigate} initialCategory={initialCategory} scrollToList={scrollToList} />
  );
}

// Writes the hand-over keys that open the item's pages in Site Crawl.
function handOverToSiteCrawl(item: BacklogItem): void {
  const storage = window.sessionStorage;
  storage.setItem("crawl-review-tab", "Issue Pages");
  storage.setItem("crawl-review-title", `${item.issueClass || "SEO"}: ${item.issueType || item.title}`);
  if (item.issueClass && item.issueType) storage.setItem("crawl-review-issue", `${item.issueClass}: ${item.issueType}`);
  else storage.removeItem("crawl-review-issue");
}

function replaceRow(rows: CrawlRow[], row: CrawlRow): CrawlRow[] {
  return rows.map((candidate) => (candidate.url === row.url ? row : candidate));
}

interface BacklogScreenProps {
  data: AnalysisData;
  update: (change: (data: AnalysisData) => AnalysisData) => void;
  navigate: (view: string) => void;
  initialCategory: Category;
  scrollToList: boolean;
}

function BacklogScreen({ data, update, navigate, initialCategory, scrollToList }: BacklogScreenProps) {
  const { projectId, rows, baseline, groups } = data;
  const [category, setCategory] = useState<Category>(initialCategory);
  const [source, setSource] = useState("all");
  const [status, setStatus] = useState<StatusFilter>("active");
  const [fixItem, setFixItem] = useState<BacklogItem | null>(null);
  const [retest, setRetest] = useState<RetestState | null>(null);
  const tabsRef = useRef<HTMLDivElement>(null);
  const dataRef = useRef(data);
  dataRef.current = data;

  useEffect(() => {
    if (scrollToList) tabsRef.current?.scrollIntoView?.({ behavior: "smooth", block: "start" });
  }, [scrollToList]);

  const backlog = useMemo(() => buildBacklog(rows, baseline, groups), [rows, baseline, groups]);
  const active = backlog.filter((item) => !isIgnored(item));
  const score = technicalScore(backlog, rows);
  const fixed = useMemo(() => fixedSinceBaseline(rows, baseline), [rows, baseline]);
  const newCount = active.filter((item) => item.lifecycle === "New").length;
  const ignoredCount = backlog.length - active.length;
  const sources = useMemo(
    () => [...new Set(backlog.map((item) => item.issueClass || "SEO"))].sort((a, b) => a.localeCompare(b)),
    [backlog],
  );
  const filtered = backlog.filter((item) => {
    if (status !== "all" && (item.status || "active") !== status) return false;
    if (source === "__ai__") return isAiIssue(item);
    if (source !== "all") return (item.issueClass || "SEO") === source;
    return true;
  });
  const counts: Record<Category, number> = { all: filtered.length, critical: 0, warning: 0, opportunity: 0 };
  for (const item of filtered) counts[severityBucket(item)] += 1;
  const shown = category === "all" ? filtered : filtered.filter((item) => severityBucket(item) === category);

  const save = useCallback(
    (document: NamedExport) => saveProjectExport(projectId, document.fileName, document.content, document.mimeType),
    [projectId],
  );
  const exportReporting = (build: () => NamedExport) => {
    try {
      save(build()).catch((error: unknown) => showNotice(messageOf(error), "error"));
    } catch (error) {
      showNotice(messageOf(error), "error");
    }
  };
  const exportAll = (format: ExportFormat) =>
    exportReporting(() =>
      format === "html"
        ? backlogHtmlReport(backlog, { score, rowCount: rows.length, fixedSinceBaseline: fixed.length }, new Date())
        : backlogTableExport(backlog, format, new Date()),
    );
  const exportItem = (item: BacklogItem, format: ExportFormat) => exportReporting(() => itemExport(item, format));

  const openPages = (item: BacklogItem) => {
    handOverToSiteCrawl(item);
    navigate("Site Crawl");
  };

  const toggleIgnored = async (item: BacklogItem) => {
    const ignore = !isIgnored(item);
    try {
      await setIssueIgnored(projectId, item.id, ignore);
      const crawls = await listCrawls(projectId, true);
      const next = crawls[0]?.issueGroups ?? [];
      update((current) => ({ ...current, groups: Array.isArray(next) ? next : [] }));
      showNotice(ignore ? "Issue ignored and removed from the dashboard." : "Issue restored to the active backlog.", "success");
    } catch (error) {
      showNotice(messageOf(error), "error");
    }
  };

  const recheck = async (item: BacklogItem) => {
    const shownData = dataRef.current;
    if (shownData.liveJob !== null || shownData.crawlId === 0) {
      showNotice("No stored crawl is available for retest.", "error");
      return;
    }
    let target = item;
    let crawlId = shownData.crawlId;
    try {
      const crawls = await listCrawls(projectId, true);
      const newest = crawls[0];
      if (!newest) {
        showNotice("No stored crawl is available for retest.", "error");
        return;
      }
      if (newest.id !== crawlId) {
        const latestRows = await loadLatestCrawl(projectId, true);
        const newestGroups = Array.isArray(newest.issueGroups) ? newest.issueGroups : [];
        crawlId = newest.id;
        update((current) => ({ ...current, crawlId: newest.id, groups: newestGroups, rows: latestRows }));
        const found = buildBacklog(latestRows, shownData.baseline, newestGroups).find((candidate) => candidate.id === item.id);
        if (!found) {
          showNotice("This issue is not present in the latest crawl.", "success");
          return;
        }
        target = found;
      }
    } catch (error) {
      showNotice(`Could not refresh the latest crawl before retest: ${messageOf(error)}`, "error");
      return;
    }
    setRetest({ item: target, total: target.urls.length, results: [], running: true, stopped: false });
    const run = await runRetest(
      target,
      (url) => retestCrawlUrl(projectId, crawlId, url),
      (result, row) => {
        setRetest((current) => (current ? { ...current, results: [...current.results, result] } : current));
        if (row) update((current) => ({ ...current, rows: replaceRow(current.rows, row) }));
      },
    );
    setRetest((current) => (current ? { ...current, running: false, stopped: run.stoppedOnDetection } : current));
    try {
      await finalizeCrawlRetest(projectId, crawlId);
      invalidateCrawlCache(projectId);
      const [crawls, latestRows] = await Promise.all([listCrawls(projectId, true), loadLatestCrawl(projectId, true)]);
      const next = crawls[0];
      update((current) => ({
        ...current,
        crawlId: next?.id ?? current.crawlId,
        groups: Array.isArray(next?.issueGroups) ? next.issueGroups : [],
        rows: latestRows,
      }));
    } catch (error) {
      showNotice(`Retest finished, but issue summaries could not be refreshed: ${messageOf(error)}`, "error");
    }
  };

  const retestRunning = retest?.running === true;
  const columns: TableColumn<BacklogItem>[] = [
    {
      id: "issue",
      label: "Issue",
      width: "24%",
      sortValue: (item) => item.title.toLowerCase(),
      render: (item) => {
        const summary = summarizeFix(item.detail);
        return (
          <div className="AiAnalysis__issue">
            <strong>{item.title}</strong>
            {summary ? <span className="AiAnalysis__summary">{summary}</span> : null}
          </div>
        );
      },
    },
    {
      id: "source",
      label: "Source",
      width: 130,
      sortValue: (item) => issueCategoryLabel(item).toLowerCase(),
      render: (item) => (
        <span className="AiAnalysis__source">
          {isAiIssue(item) ? (
            <span className="AiAnalysis__ai" title="AI detected">
              <Bot size={12} aria-hidden />
              AI
            </span>
          ) : null}
          {issueCategoryLabel(item)}
        </span>
      ),
    },
    { id: "count", label: "Affected", width: 90, sortValue: (item) => item.count, render: (item) => item.count },
    {
      id: "impact",
      label: "Value",
      width: 104,
      sortValue: (item) => kImpactOrder[item.impact] ?? 3,
      render: (item) => <span className={`AiAnalysis__impact AiAnalysis__impact--${item.impact.toLowerCase()}`}>{item.impact}</span>,
    },
    { id: "priority", label: "Priority", width: 100, sortValue: (item) => item.priority, render: (item) => item.priority },
    {
      id: "status",
      label: "Status",
      width: 100,
      sortValue: (item) => (isIgnored(item) ? "Ignored" : item.lifecycle),
      render: (item) => (isIgnored(item) ? "Ignored" : item.lifecycle),
    },
    {
      id: "actions",
      label: "Actions",
      width: 430,
      render: (item) => (
        <div className="AiAnalysis__actions" role="group" aria-label={`Actions for ${item.title}`}>
          <button type="button" className="secondary-button" onClick={() => setFixItem(item)}>
            <Wrench size={13} aria-hidden />
            Fix instructions
          </button>
          <button type="button" className="secondary-button" disabled={retestRunning} onClick={() => void recheck(item)}>
            <RefreshCw size={13} aria-hidden />
            Recheck
          </button>
          <button type="button" className="secondary-button" onClick={() => void toggleIgnored(item)}>
            {isIgnored(item) ? <RotateCcw size={13} aria-hidden /> : <EyeOff size={13} aria-hidden />}
            {isIgnored(item) ? "Restore issue" : "Ignore issue"}
          </button>
          <ExportDropdown compact label="Export issue" onExport={(format) => exportItem(item, format)} />
          <button type="button" className="secondary-button" onClick={() => openPages(item)}>
            <FileSearch size={13} aria-hidden />
            Open affected pages
          </button>
        </div>
      ),
    },
  ];

  const sourceOptions = [
    { value: "all", label: "All sources" },
    { value: "__ai__", label: "AI detected" },
    ...sources.map((name) => ({ value: name, label: name })),
  ];
  const chips: { label: string; clear: () => void }[] = [];
  if (category !== "all")
    chips.push({ label: `Category: ${kCategories.find((c) => c.value === category)?.label}`, clear: () => setCategory("all") });
  if (source !== "all")
    chips.push({ label: `Source: ${sourceOptions.find((o) => o.value === source)?.label ?? source}`, clear: () => setSource("all") });
  if (status !== "active")
    chips.push({ label: `Status: ${kStatusOptions.find((o) => o.value === status)?.label}`, clear: () => setStatus("active") });

  const live = data.liveJob;
  return (
    <section className="workspace-page AiAnalysis">
      <PageHeader
        kicker="EVIDENCE-BASED PRIORITIZATION"
        title="AI Analysis"
        description={`Impact × confidence ÷ effort. Generated from ${rows.length} URLs and compared with the previous crawl.`}
        action={<ExportDropdown label="Export all" onExport={exportAll} />}
      />
      {live ? (
        <div className="AiAnalysis__live" role="status">
          <strong>Analyzing the current crawl snapshot</strong>
          <span>
            {rows.length} collected URLs · crawl {live.state}. Results are partial and will update after reopening this view or when
            the crawl finishes.
          </span>
        </div>
      ) : null}
      <div className="AiAnalysis__tiles">
        <Tile value={score} label="technical score" />
        <Tile value={active.length} label="active issue groups" />
        <Tile value={fixed.length} label="fixed since baseline" />
        <Tile value={newCount} label="new issue groups" />
      </div>
      <div ref={tabsRef} className="AiAnalysis__tabs" role="tablist" aria-label="Issue category">
        {kCategories.map(({ value, label }) => (
          <button
            key={value}
            type="button"
            role="tab"
            aria-selected={category === value}
            className={`AiAnalysis__tab${category === value ? " AiAnalysis__tab--active" : ""}`}
            onClick={() => setCategory(value)}
          >
            {label} <span className="AiAnalysis__tab-count">{counts[value]}</span>
          </button>
        ))}
      </div>
      <DataTable
        title="Optimization backlog"
        subtitle={`${active.length} active · ${ignoredCount} ignored · ${fixed.length} fixed since baseline`}
        rows={shown}
        columns={columns}
        rowKey={(item) => item.id}
        searchableText={(item) => [item.title, item.detail, item.issueClass ?? "", item.issueType ?? ""].join(" ")}
        searchPlaceholder="Search issues…"
        pageSizes={[10, 25, 50, 100]}
        initialSort={{ id: "priority", direction: "desc" }}
        minWidth={1180}
        toolbarActions={
          <>
            <SelectMenu ariaLabel="Source filter" value={source} options={sourceOptions} onChange={setSource} />
            <SelectMenu
              ariaLabel="Status filter"
              value={status}
              options={kStatusOptions}
              onChange={(value) => setStatus(value as StatusFilter)}
            />
          </>
        }
        filterTrail={
          chips.length > 0 ? (
            <div className="AiAnalysis__chips">
              {chips.map((chip) => (
                <button key={chip.label} type="button" className="AiAnalysis__chip" aria-label={`Clear ${chip.label}`} onClick={chip.clear}>
                  {chip.label}
                  <X size={12} aria-hidden />
                </button>
              ))}
              <button
                type="button"
                className="text-button"
                onClick={() => {
                  setCategory("all");
                  setSource("all");
                  setStatus("active");
                }}
              >
                Clear all
              </button>
            </div>
          ) : undefined
        }
        empty={
          <div className="AiAnalysis__none">
            <strong>No issues in this view</strong>
            <span>Change or clear the filters, or run a new analysis.</span>
          </div>
        }
      />
      <p className="AiAnalysis__note">
        Evidence: deterministic crawl comparison. Rankings are not promised; actions must be validated against Search Console after
        release.
      </p>
      {fixItem ? (
        <FixInstructionsDialog
          item={fixItem}
          onClose={() => setFixItem(null)}
          onExport={(format) => exportItem(fixItem, format)}
          onOpenPages={() => openPages(fixItem)}
        />
      ) : null}
      {retest ? (
        <RetestDialog state={retest} onClose={() => setRetest(null)} onRunAgain={() => void recheck(retest.item)} />
      ) : null}
    </section>
  );
}

function Tile({ value, label }: { value: number; label: string }) {
  return (
    <div className="panel AiAnalysis__tile">
      <strong>{value}</strong>
      <span>{label}</span>
    </div>
  );
}
