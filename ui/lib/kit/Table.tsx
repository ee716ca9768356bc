// A data table with search, sort and paging: local (it filters, sorts and cuts the rows itself)
// or server-paged (it shows the rows as given and reports page, sort and search changes).
// Its header stays in view while the rows scroll; below its minimum width it scrolls sideways
// rather than squeezing columns. Inspectable rows take focus: Enter opens one, the arrow keys move.
import { ArrowDown, ArrowUp, ChevronLeft, ChevronRight, Search } from "lucide-react";
import { useEffect, useMemo, useState, type KeyboardEvent, type ReactNode } from "react";
import { SelectMenu } from "./SelectMenu";

export interface TableColumn<Row> {
  id: string;
  label: string;
  render: (row: Row) => ReactNode;
  sortValue?: (row: Row) => string | number;
  className?: string;
  width?: number | string;
}

export type SortDirection = "asc" | "desc";
export interface TableSort {
  id: string;
  direction: SortDirection;
}

export interface ServerPagination {
  page: number;
  pageSize: number;
  total: number;
  onChange: (page: number, pageSize: number) => void;
  onSortChange?: (id: string, direction: SortDirection) => void;
  onQueryChange?: (search: string) => void;
}

export interface DataTableProps<Row> {
  title?: ReactNode;
  subtitle?: ReactNode;
  rows: Row[];
  columns: TableColumn<Row>[];
  rowKey: (row: Row, index: number) => string;
  searchableText?: (row: Row) => string;
  searchPlaceholder?: string;
  pageSizes?: number[];
  initialSort?: TableSort;
  empty?: ReactNode;
  compact?: boolean;
  className?: string;
  toolbarActions?: ReactNode;
  filterTrail?: ReactNode;
  onRowClick?: (row: Row) => void;
  selectedKey?: string;
  serverPagination?: ServerPagination;
  // Below this width (pixels) the table scrolls sideways inside its box.
  minWidth?: number;
  // Shown in place of the rows while they load.
  loading?: ReactNode;
}

function onRowKey(event: KeyboardEvent<HTMLTableRowElement>, open: () => void): void {
  const row = event.currentTarget;
  if (event.key === "Enter" || event.key === " ") {
    event.preventDefault();
    open();
  } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
    event.preventDefault();
    const next = event.key === "ArrowDown" ? row.nextElementSibling : row.previousElementSibling;
    if (next instanceof HTMLElement) next.focus();
  } else if (event.key === "Home" || event.key === "End") {
    event.preventDefault();
    const body = row.parentElement;
    const target = event.key === "Home" ? body?.firstElementChild : body?.lastElementChild;
    if (target instanceof HTMLElement) target.focus();
  }
}

// The next sort after a click on a header: ascending, or descending when it was the ascending one.
export function nextSort(current: TableSort | null, id: string): TableSort {
  if (current && current.id === id && current.direction === "asc") return { id, direction: "desc" };
  return { id, direction: "asc" };
}

// Stable sort by a column's value; equal values keep their order.
export function sortRows<Row>(rows: Row[], value: (row: Row) => string | number, direction: SortDirection): Row[] {
  const sign = direction === "desc" ? -1 : 1;
  return rows
    .map((row, index) => ({ row, index, key: value(row) }))
    .sort((a, b) => (a.key < b.key ? -sign : a.key > b.key ? sign : a.index - b.index))
    .map((entry) => entry.row);
}

export function pageCount(total: number, pageSize: number): number {
  return Math.max(1, Math.ceil(total / pageSize));
}

// "1–20 of 45", or "0 items".
export function rangeText(page: number, pageSize: number, total: number): string {
  if (total === 0) return "0 items";
  const first = (page - 1) * pageSize + 1;
  const last = Math.min(total, page * pageSize);
  return `${first}–${last} of ${total}`;
}

export function DataTable<Row>({
  title,
  subtitle,
  rows,
  columns,
  rowKey,
  searchableText,
  searchPlaceholder = "Search…",
  pageSizes = [10, 20, 50],
  initialSort,
  empty = "No rows to show.",
  compact = false,
  className = "",
  toolbarActions,
  filterTrail,
  onRowClick,
  selectedKey,
  serverPagination,
  minWidth,
  loading,
}: DataTableProps<Row>) {
  const [search, setSearch] = useState("");
  const [sort, setSort] = useState<TableSort | null>(initialSort ?? null);
  const [localPage, setLocalPage] = useState(1);
  const [localPageSize, setLocalPageSize] = useState(pageSizes[0] ?? 10);

  const server = serverPagination !== undefined;
  useEffect(() => {
    if (!server) setLocalPage(1);
  }, [search, localPageSize, rows, server]);

  const localRows = useMemo(() => {
    if (server) return rows;
    const needle = search.trim().toLowerCase();
    let result = needle && searchableText ? rows.filter((row) => searchableText(row).toLowerCase().includes(needle)) : rows;
    const column = sort ? columns.find((c) => c.id === sort.id) : undefined;
    if (sort && column?.sortValue) result = sortRows(result, column.sortValue, sort.direction);
    return result;
  }, [server, rows, search, searchableText, sort, columns]);

  const page = server ? serverPagination.page : localPage;
  const pageSize = server ? serverPagination.pageSize : localPageSize;
  const total = server ? serverPagination.total : localRows.length;
  const shown = server ? rows : localRows.slice((page - 1) * pageSize, page * pageSize);
  const pages = pageCount(total, pageSize);

  const goTo = (nextPage: number, nextSize = pageSize) => {
    if (server) serverPagination.onChange(nextPage, nextSize);
    else {
      setLocalPage(nextPage);
      setLocalPageSize(nextSize);
    }
  };
  const onHeader = (columnId: string) => {
    const next = nextSort(sort, columnId);
    setSort(next);
    if (server) serverPagination.onSortChange?.(next.id, next.direction);
    else setLocalPage(1);
  };
  const onSearch = (text: string) => {
    setSearch(text);
    if (server) serverPagination.onQueryChange?.(text);
  };

  const searchable = Boolean(searchableText) || Boolean(serverPagination?.onQueryChange);
  const showToolbar = Boolean(title) || searchable || Boolean(toolbarActions);
  return (
    <section className={`panel app-table${compact ? " compact" : ""} ${className}`.trim()}>
      {showToolbar ? (
        <div className="app-table__toolbar">
          <div className="app-table__heading">
            {title ? <h2 className="app-table__title">{title}</h2> : null}
            {subtitle ? <p className="app-table__subtitle">{subtitle}</p> : null}
          </div>
          <div className="app-table__tools">
            {searchable ? (
              <label className="app-table__search">
                <Search size={14} aria-hidden />
                <input
                  type="search"
                  aria-label="Search table"
                  placeholder={searchPlaceholder}
                  value={search}
                  onChange={(event) => onSearch(event.target.value)}
                />
              </label>
            ) : null}
            {toolbarActions}
          </div>
        </div>
      ) : null}
      {filterTrail ? <div className="app-table__trail">{filterTrail}</div> : null}
      <div className="app-table__scroll">
        <table className="app-table__table" style={minWidth !== undefined ? { minWidth } : undefined} aria-busy={loading ? true : undefined}>
          <thead>
            <tr>
              {columns.map((column) => {
                const sorted = sort?.id === column.id ? sort.direction : null;
                return (
                  <th
                    key={column.id}
                    scope="col"
                    className={column.className}
                    style={column.width !== undefined ? { width: column.width } : undefined}
                    aria-sort={sorted === "asc" ? "ascending" : sorted === "desc" ? "descending" : undefined}
                  >
                    {column.sortValue ? (
                      <button
                        type="button"
                        className="app-table__sort"
                        aria-label={`Sort by ${column.label}${sorted ? `, currently ${sorted === "asc" ? "ascending" : "descending"}` : ""}`}
                        onClick={() => onHeader(column.id)}
                      >
                        {column.label}
                        {sorted === "asc" ? <ArrowUp size={11} aria-hidden /> : null}
                        {sorted === "desc" ? <ArrowDown size={11} aria-hidden /> : null}
                      </button>
                    ) : (
                      column.label
                    )}
                  </th>
                );
              })}
            </tr>
          </thead>
          <tbody>
            {loading || shown.length === 0 ? (
              <tr>
                <td className="app-table__empty" colSpan={columns.length} role={loading ? "status" : undefined}>
                  {loading || empty}
                </td>
              </tr>
            ) : (
              shown.map((row, index) => {
                const key = rowKey(row, index);
                const classes = [onRowClick ? "inspectable" : "", selectedKey === key ? "selected" : ""].filter(Boolean).join(" ");
                return (
                  <tr
                    key={key}
                    className={classes || undefined}
                    tabIndex={onRowClick ? 0 : undefined}
                    onClick={onRowClick ? () => onRowClick(row) : undefined}
                    onKeyDown={onRowClick ? (event) => onRowKey(event, () => onRowClick(row)) : undefined}
                  >
                    {columns.map((column) => (
                      <td key={column.id} className={column.className}>
                        {column.render(row)}
                      </td>
                    ))}
                  </tr>
                );
              })
            )}
          </tbody>
        </table>
      </div>
      {compact ? null : (
        <div className="app-table__pagination">
          <span className="app-table__range">{loading ? "Loading…" : rangeText(page, pageSize, total)}</span>
          <span className="app-table__size">
            Rows per page{" "}
            <SelectMenu
              ariaLabel="Rows per page"
              value={String(pageSize)}
              options={pageSizes.map((size) => ({ value: String(size), label: String(size) }))}
              onChange={(value) => goTo(1, Number(value))}
            />
          </span>
          <button type="button" className="app-table__page" aria-label="Previous page" disabled={page <= 1} onClick={() => goTo(page - 1)}>
            <ChevronLeft size={14} aria-hidden />
          </button>
          <span className="app-table__pages">
            {page} / {pages}
          </span>
          <button type="button" className="app-table__page" aria-label="Next page" disabled={page >= pages} onClick={() => goTo(page + 1)}>
            <ChevronRight size={14} aria-hidden />
          </button>
        </div>
      )}
    </section>
  );
}
