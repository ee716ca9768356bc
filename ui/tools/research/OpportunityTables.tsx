// The two tables of the research report: the ranking opportunities with their filters and trail,
// and the queries several landing pages compete for. The view filters, sorts and pages the rows;
// the tables show one page at a time.
import { AlertTriangle, HelpCircle, Trash2, X } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { DataTable, type TableColumn } from "../../lib/kit/Table";
import { SelectMenu } from "../../lib/kit/SelectMenu";
import { formatCount } from "../../lib/format";
import {
  effectivePreset,
  engagedOf,
  filteredCannibalization,
  INTENTS,
  pageOf,
  POSITION_PRESETS,
  trailChips,
  type ChipKind,
  type OpportunityFilters,
  type PositionPreset,
  type TableSort,
} from "./opportunityTable";
import type { CannibalizationRow, DrilldownFilters, OpportunityRow } from "./researchHelpers";
import { WebLink } from "./WebLink";

const kPageSizes = [10, 25, 50, 100];

// The page and page size of a table paged here; back to page 1 when any of `resetOn` changes or
// the page size does.
function useTablePaging(resetOn: unknown[]) {
  const [page, setPage] = useState(1);
  const [pageSize, setPageSize] = useState(kPageSizes[0]);
  useEffect(() => setPage(1), resetOn);
  const onChange = (nextPage: number, nextSize: number) => {
    setPage(nextSize !== pageSize ? 1 : nextPage);
    setPageSize(nextSize);
  };
  return { pagination: { page, pageSize, onChange } };
}
const oneDecimal = (value: number) => (Number.isFinite(value) ? value.toFixed(1) : "—");
const metricCell = (value: number | undefined) => (value === undefined ? "" : formatCount(value));

const kOpportunityColumns: TableColumn<OpportunityRow>[] = [
  { id: "query", label: "Query", width: "18%", render: (row) => row.query, sortValue: (row) => row.query },
  { id: "page", label: "Landing page", width: "24%", className: "url-cell", render: (row) => <WebLink url={row.page} />, sortValue: (row) => row.page },
  { id: "intent", label: "Intent", render: (row) => row.intent, sortValue: (row) => row.intent },
  { id: "clicks", label: "Clicks", render: (row) => formatCount(row.clicks), sortValue: (row) => row.clicks },
  { id: "impressions", label: "Impressions", render: (row) => formatCount(row.impressions), sortValue: (row) => row.impressions },
  { id: "position", label: "Position", render: (row) => oneDecimal(row.position), sortValue: (row) => row.position },
  { id: "ctrGap", label: "CTR gap", render: (row) => `${oneDecimal(row.ctrGap)} pp`, sortValue: (row) => row.ctrGap },
  { id: "sessions", label: "Sessions", render: (row) => metricCell(row.metric?.sessions), sortValue: (row) => row.metric?.sessions ?? 0 },
  { id: "engaged", label: "Engaged", render: (row) => metricCell(engagedOf(row) ?? (row.metric ? 0 : undefined)), sortValue: (row) => engagedOf(row) ?? 0 },
  { id: "conversions", label: "Conversions", render: (row) => metricCell(row.metric?.conversions), sortValue: (row) => row.metric?.conversions ?? 0 },
  { id: "score", label: "Score", render: (row) => <span className="opportunity-score">{row.score}</span>, sortValue: (row) => row.score },
  { id: "action", label: "Recommended action", render: (row) => row.action, sortValue: (row) => row.action },
];

export interface OpportunityTableProps {
  filtered: OpportunityRow[];
  property: string;
  filters: Omit<OpportunityFilters, "search">;
  emptyText: string;
  onDrilldown: (next: DrilldownFilters) => void;
  onIntent: (intent: string) => void;
  onPreset: (preset: PositionPreset) => void;
  onMinImpressions: (text: string) => void;
  onSearch: (text: string) => void;
  onSort: (sort: TableSort) => void;
  onClearAll: () => void;
  onHelp: () => void;
  // What sends the table back to page 1 when it changes: the rows, the filters, the search.
  resetOn: unknown[];
}

export function OpportunityTable(props: OpportunityTableProps) {
  const { filtered, filters } = props;
  const paging = useTablePaging(props.resetOn);

  const effective = effectivePreset(filters.drilldown, filters.preset);
  const chips = trailChips(filters);
  const removeChip = (kind: ChipKind) => {
    const { position, query, lowCtr } = filters.drilldown;
    if (kind === "range") {
      props.onDrilldown({ query, lowCtr });
      props.onPreset("all");
    } else if (kind === "keyword") props.onDrilldown({ position, lowCtr });
    else if (kind === "lowCtr") props.onDrilldown({ position, query });
    else if (kind === "intent") props.onIntent("all");
    else if (kind === "preset") props.onPreset("all");
    else props.onMinImpressions("0");
  };
  const choosePreset = (value: string) => {
    props.onPreset(value as PositionPreset);
    if (filters.drilldown.position) {
      const { query, lowCtr } = filters.drilldown;
      props.onDrilldown({ query, lowCtr });
    }
  };

  const trail =
    chips.length > 0 ? (
      <div className="research-trail">
        <span className="research-trail__label">Filters</span>
        {chips.map((chip) => (
          <button
            key={`${chip.kind}-${chip.value}`}
            type="button"
            className="research-chip"
            aria-label={`Remove filter ${chip.label} ${chip.value}`}
            onClick={() => removeChip(chip.kind)}
          >
            <span className="research-chip__label">{chip.label}</span> {chip.value}
            <X size={11} aria-hidden />
          </button>
        ))}
        <button type="button" className="research-chip research-chip--clear" onClick={props.onClearAll}>
          <Trash2 size={12} aria-hidden /> Clear all
        </button>
      </div>
    ) : null;

  const toolbar = (
    <div className="research-toolbar">
      <SelectMenu
        ariaLabel="Filter by intent"
        value={filters.intent}
        options={[{ value: "all", label: "All intents" }, ...INTENTS.map((intent) => ({ value: intent, label: intent }))]}
        onChange={props.onIntent}
      />
      <SelectMenu ariaLabel="Filter by position" value={effective} options={POSITION_PRESETS} onChange={choosePreset} />
      <label className="research-toolbar__min">
        Min. impressions
        <input
          type="number"
          min={0}
          aria-label="Min. impressions"
          value={filters.minImpressions}
          onChange={(event) => props.onMinImpressions(event.target.value)}
        />
      </label>
      <button type="button" className="icon-button" aria-label="How to use GSC and GA4 ranking opportunities" onClick={props.onHelp}>
        <HelpCircle size={16} aria-hidden />
      </button>
    </div>
  );

  return (
    <DataTable
      title="Current positions"
      subtitle={
        <>
          {props.property ? (
            <>
              Property: <code>{props.property}</code> ·{" "}
            </>
          ) : null}
          28-day search window · GA4 landing-page value when connected
        </>
      }
      className="research-opportunities"
      rows={pageOf(filtered, paging.pagination.page, paging.pagination.pageSize)}
      columns={kOpportunityColumns}
      rowKey={(row) => `${row.query}\u0000${row.page}`}
      searchPlaceholder="Search query, URL, intent…"
      pageSizes={kPageSizes}
      initialSort={{ id: "score", direction: "desc" }}
      toolbarActions={toolbar}
      filterTrail={trail}
      minWidth={1420}
      empty={
        <div className="research-empty">
          <strong>{props.emptyText}</strong>
          <span>Change or clear the filters to see more opportunities.</span>
        </div>
      }
      serverPagination={{
        ...paging.pagination,
        total: filtered.length,
        onQueryChange: props.onSearch,
        onSortChange: (id, direction) => props.onSort({ id, direction }),
      }}
    />
  );
}

const kCannibalizationColumns: TableColumn<CannibalizationRow>[] = [
  { id: "query", label: "Keyword", width: "22%", render: (row) => <strong>{row.query}</strong>, sortValue: (row) => row.query },
  {
    id: "urls",
    label: "Competing URLs",
    width: "32%",
    render: (row) => (
      <details className="research-urls">
        <summary>{row.pages.length} URLs</summary>
        <ul>
          {row.pages.map((page) => (
            <li key={page}>
              <WebLink url={page} />
            </li>
          ))}
        </ul>
      </details>
    ),
    sortValue: (row) => row.pages.length,
  },
  { id: "impressions", label: "Impressions", render: (row) => formatCount(row.impressions), sortValue: (row) => row.impressions },
  { id: "clicks", label: "Clicks", render: (row) => formatCount(row.clicks), sortValue: (row) => row.clicks },
  {
    id: "position",
    label: "Best position",
    render: (row) => (typeof row.bestPosition === "number" && Number.isFinite(row.bestPosition) ? row.bestPosition.toFixed(1) : "—"),
    sortValue: (row) => row.bestPosition ?? 0,
  },
  { id: "recommendation", label: "Recommended review", width: "25%", render: (row) => row.recommendation, sortValue: (row) => row.recommendation },
];

export function CannibalizationTable({ rows }: { rows: CannibalizationRow[] }) {
  const [search, setSearch] = useState("");
  const [sort, setSort] = useState<TableSort>({ id: "urls", direction: "desc" });
  const filtered = useMemo(() => filteredCannibalization(rows, search, sort), [rows, search, sort]);
  const paging = useTablePaging([rows, search]);
  return (
    <>
      <p className="research-caveat">
        <AlertTriangle size={14} aria-hidden /> Multiple ranking URLs are a review signal, not automatic proof of cannibalization. Verify whether
        they satisfy the same intent before merging, redirecting or changing canonicals.
      </p>
      <DataTable
        title="Potential keyword cannibalization"
        subtitle={`${rows.length} queries with more than one observed landing page`}
        className="research-cannibalization"
        rows={pageOf(filtered, paging.pagination.page, paging.pagination.pageSize)}
        columns={kCannibalizationColumns}
        rowKey={(row) => row.query}
        searchPlaceholder="Search keyword or URL…"
        pageSizes={kPageSizes}
        initialSort={{ id: "urls", direction: "desc" }}
        minWidth={980}
        empty={
          <div className="research-empty">
            <strong>No multi-URL query conflicts loaded</strong>
            <span>Load Google data or broaden the reporting window.</span>
          </div>
        }
        serverPagination={{
          ...paging.pagination,
          total: filtered.length,
          onQueryChange: setSearch,
          onSortChange: (id, direction) => setSort({ id, direction }),
        }}
      />
    </>
  );
}
