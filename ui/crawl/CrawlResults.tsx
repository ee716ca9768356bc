// The results: the hand-over note, the result tabs, the table of one page of rows with its
// filters, saved segments and export, and the URL inspector of a picked row.
import { useMemo, useState } from "react";
import { showNotice } from "../lib/cloud";
import { ExportDropdown, type ExportFormat } from "../lib/kit/ExportDropdown";
import { SelectMenu } from "../lib/kit/SelectMenu";
import { SmallModal } from "../lib/kit/SmallModal";
import { DataTable, sortRows, type TableColumn } from "../lib/kit/Table";
import { messageOf, type Loadable } from "../lib/loadable";
import { UrlInspectorDrawer } from "../inspect/UrlInspectorDrawer";
import { deleteCrawlSegment, saveCrawlSegment, type CrawlPage, type CrawlRow, type CrawlSegment } from "./api";
import {
  formatCount,
  isHtmlRow,
  QUICK_FILTERS,
  rowIssues,
  SEGMENT_FIELDS,
  SEGMENT_OPERATORS,
  segmentMatches,
  statusClass,
  statusText,
} from "./crawlLogic";
import { CrawlTabs } from "./CrawlTabs";
import { collectRows, exportCrawlTable } from "./exportTable";
import { useAction } from "./useAction";
import { kPageSizes, savedPageQuery, type CrawlQuery, type CrawlQueryAction, type ShownCrawl } from "./useCrawlQuery";

export interface CrawlResultsProps {
  projectId: string;
  query: CrawlQuery;
  act: (action: CrawlQueryAction) => void;
  shown: ShownCrawl;
  pageState: Loadable<CrawlPage>;
  segments: Loadable<CrawlSegment[]>;
  reloadSegments: () => void;
}

export function CrawlResults({ projectId, query, act, shown, pageState, segments, reloadSegments }: CrawlResultsProps) {
  const { selectedView, showLive } = shown;
  const [inspected, setInspected] = useState<CrawlRow | null>(null);
  const [segmentFormOpen, setSegmentFormOpen] = useState(false);
  const [exporting, setExporting] = useState(false);
  const segmentAction = useAction();

  const pageRows = pageState.status === "ready" ? pageState.value.rows : [];
  const total = pageState.status === "ready" ? pageState.value.total : 0;
  const loading = pageState.status === "loading";
  const segmentList = segments.status === "ready" ? segments.value : [];
  const segment = segmentList.find((s) => String(s.id) === query.segmentId) ?? null;

  const shownRows = useMemo(() => {
    let rows = segment ? pageRows.filter((row) => segmentMatches(row, segment)) : pageRows;
    if (showLive && query.search.trim() !== "") {
      const needle = query.search.trim().toLowerCase();
      rows = rows.filter((row) => `${row.url} ${row.title}`.toLowerCase().includes(needle));
    }
    const sort = query.sort;
    if (showLive && sort) {
      const column = columns.find((c) => c.id === sort.columnId);
      if (column?.sortValue) rows = sortRows(rows, column.sortValue, sort.direction);
    }
    return rows;
  }, [pageRows, segment, showLive, query.search, query.sort]);

  // Success and failure of an export both go to the page's notice area.
  const exportTable = async (format: ExportFormat) => {
    setExporting(true);
    try {
      const rows = showLive
        ? await collectRows({ kind: "live", projectId })
        : selectedView
          ? await collectRows({ kind: "saved", query: savedPageQuery(query, selectedView.id) })
          : [];
      await exportCrawlTable(projectId, showLive ? "live" : query.tab, rows, segment, format);
    } catch (failure) {
      showNotice(messageOf(failure), "error");
    } finally {
      setExporting(false);
    }
  };

  const issueSummaries = selectedView?.facets?.issueSummaries?.[query.tab] ?? [];
  const issueOptions = [
    { value: "all", label: "All issues" },
    ...issueSummaries.map(({ label, count }) => ({ value: label, label: `${label} (${formatCount(count)})` })),
  ];
  if (query.issue !== "all" && !issueSummaries.some((entry) => entry.label === query.issue))
    issueOptions.push({ value: query.issue, label: query.issue });

  const review = query.review;
  return (
    <>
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
          <button type="button" className="text-button" onClick={() => act({ type: "clearReview" })}>
            Show all results
          </button>
        </div>
      ) : null}

      {!showLive ? <CrawlTabs tab={query.tab} facets={selectedView?.facets} onTab={(tab) => act({ type: "tab", tab })} /> : null}

      <DataTable<CrawlRow>
        title={showLive ? "Live crawl rows" : query.tab}
        subtitle={loading ? "Loading…" : showLive ? `${formatCount(total)} URLs crawled so far` : `${formatCount(total)} URLs`}
        rows={shownRows}
        columns={columns}
        rowKey={(row, index) => `${row.url}#${index}`}
        empty={emptyText(showLive, selectedView !== null)}
        loading={loading ? "Loading rows…" : undefined}
        minWidth={1040}
        pageSizes={kPageSizes}
        onRowClick={setInspected}
        searchPlaceholder="Search URLs and titles…"
        toolbarActions={<ExportDropdown onExport={exportTable} disabled={exporting || total === 0} label="Export table" />}
        filterTrail={
          <div className="crawl-filters">
            {!showLive ? (
              <>
                <div className="crawl-filter crawl-filter--issue">
                  <SelectMenu ariaLabel="Issue filter" value={query.issue} options={issueOptions} onChange={(issue) => act({ type: "issue", issue })} />
                </div>
                <div className="crawl-filter">
                  <SelectMenu ariaLabel="Quick filter" value={query.quick} options={QUICK_FILTERS} onChange={(quick) => act({ type: "quick", quick })} />
                </div>
              </>
            ) : null}
            <div className="crawl-filter">
              <SelectMenu
                ariaLabel="Segment"
                value={query.segmentId}
                placeholder="No segment"
                options={[
                  { value: "", label: "No segment" },
                  ...segmentList.map((s) => ({ value: String(s.id), label: s.name, description: `${s.field} ${s.operator} ${s.value}` })),
                ]}
                onChange={(segmentId) => act({ type: "segment", segmentId })}
              />
            </div>
            <button type="button" className="text-button" onClick={() => setSegmentFormOpen(true)}>
              New segment
            </button>
            {segment ? (
              <button
                type="button"
                className="text-button"
                disabled={segmentAction.busy}
                onClick={() =>
                  segmentAction.run(async () => {
                    await deleteCrawlSegment(projectId, segment.id);
                    act({ type: "segment", segmentId: "" });
                    reloadSegments();
                  })
                }
              >
                Delete segment
              </button>
            ) : null}
            {segment ? <span className="crawl-filters__note">Segment applied to the rows of this page</span> : null}
            {segmentAction.error ? (
              <span className="form-error crawl-filters__error" role="alert">
                {segmentAction.error}
              </span>
            ) : null}
          </div>
        }
        serverPagination={{
          page: query.page,
          pageSize: query.pageSize,
          total,
          onChange: (page, pageSize) => act({ type: "page", page, pageSize }),
          onSortChange: (columnId, direction) => act({ type: "sort", columnId, direction }),
          onQueryChange: (text) => act({ type: "search", text }),
        }}
      />

      {pageState.status === "failed" ? (
        <div className="form-error" role="alert">
          {pageState.message}
        </div>
      ) : null}

      {inspected ? <UrlInspectorDrawer row={inspected} rows={pageRows} onClose={() => setInspected(null)} /> : null}

      {segmentFormOpen ? (
        <SegmentForm
          onClose={() => setSegmentFormOpen(false)}
          onSave={async (name, field, operator, value) => {
            const id = await saveCrawlSegment(projectId, name, field, operator, value);
            reloadSegments();
            act({ type: "segment", segmentId: String(id) });
            setSegmentFormOpen(false);
          }}
        />
      ) : null}
    </>
  );
}

function emptyText(live: boolean, hasCrawl: boolean): string {
  if (live) return "No rows crawled yet.";
  return hasCrawl ? "No URLs match these filters." : "No stored crawl yet: start a crawl above.";
}

const columns: TableColumn<CrawlRow>[] = [
  {
    id: "address",
    label: "Address",
    render: (row) => <span className="crawl-cell__url">{row.url}</span>,
    sortValue: (row) => row.url,
    width: "30%",
  },
  {
    id: "status",
    label: "Status",
    render: (row) => <span className={`crawl-status ${statusClass(row.status)}`}>{statusText(row.status)}</span>,
    sortValue: (row) => row.status,
    width: 88,
  },
  { id: "indexability", label: "Indexability", render: (row) => row.indexability, sortValue: (row) => row.indexability, width: 160 },
  { id: "title", label: "Title", render: (row) => row.title || "—" },
  {
    id: "words",
    label: "Words",
    // Only HTML pages have words; an image or a PDF shows none rather than 0.
    render: (row) => (isHtmlRow(row) ? formatCount(row.wordCount) : "—"),
    sortValue: (row) => row.wordCount,
    width: 96,
  },
  { id: "depth", label: "Depth", render: (row) => row.depth, sortValue: (row) => row.depth, width: 88 },
  { id: "inlinks", label: "Inlinks", render: (row) => formatCount(row.inlinks ?? 0), sortValue: (row) => row.inlinks ?? 0, width: 96 },
  {
    id: "issues",
    label: "Issues",
    render: (row) => {
      const issues = rowIssues(row);
      return issues.length === 0 ? "—" : <span title={issues.join("\n")}>{issues.length}</span>;
    },
    width: 80,
  },
];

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

