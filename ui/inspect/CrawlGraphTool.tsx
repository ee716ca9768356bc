// The crawl graph: the latest crawl's HTML pages as numbered nodes in one of three layouts, their
// internal links as a single path, directory clusters, a node's detail and the GraphML export.
import { Download, ExternalLink } from "lucide-react";
import { useMemo } from "react";
import type { CrawlRow } from "../lib/crawlRow";
import { SelectMenu } from "../lib/kit/SelectMenu";
import {
  buildCrawlGraphml,
  canvasSize,
  directoryClusters,
  edgePath,
  forceCapNote,
  graphEdges,
  graphSummary,
  GRAPH_COLOR_MODES,
  GRAPH_LAYOUTS,
  GRAPH_NODE_LIMITS,
  kForceNodeCap,
  layoutGraph,
  matchingRows,
  nodeClasses,
  visibleRows,
  type GraphColorMode,
  type GraphLayout,
} from "./crawlGraph";
import { downloadBlob } from "./downloads";

export interface GraphSettings {
  filter: string;
  layout: GraphLayout;
  colorMode: GraphColorMode;
  limit: string;
  selectedUrl: string;
}

export const kInitialGraphSettings: GraphSettings = {
  filter: "",
  layout: "crawl-depth",
  colorMode: "status",
  limit: "500",
  selectedUrl: "",
};

export interface CrawlGraphToolProps {
  rows: CrawlRow[];
  settings: GraphSettings;
  setSettings: (change: (current: GraphSettings) => GraphSettings) => void;
}

export function CrawlGraphTool({ rows, settings, setSettings }: CrawlGraphToolProps) {
  const { filter, layout, colorMode, limit, selectedUrl } = settings;
  const set = (change: Partial<GraphSettings>) => setSettings((current) => ({ ...current, ...change }));
  const matching = useMemo(() => matchingRows(rows, filter), [rows, filter]);
  const nodes = useMemo(() => layoutGraph(visibleRows(matching, layout, Number(limit)), layout), [matching, layout, limit]);
  const edges = useMemo(() => graphEdges(nodes), [nodes]);
  const path = useMemo(() => edgePath(nodes, edges), [nodes, edges]);
  const size = canvasSize(nodes);
  const clusters = useMemo(() => directoryClusters(nodes.map((node) => node.row)), [nodes]);
  const selected = nodes.find((node) => node.row.url === selectedUrl)?.row;

  return (
    <section className="panel Toolbench__panel" aria-label="Crawl Graph">
      <h2 className="Toolbench__heading">Crawl graph</h2>
      <p className="Toolbench__hint">Depth and internal links from the latest crawl.</p>
      <div className="Toolbench__graph-toolbar">
        <input
          type="search"
          aria-label="Filter graph by URL or title"
          placeholder="Filter graph by URL or title"
          value={filter}
          onChange={(event) => set({ filter: event.target.value })}
        />
        <SelectMenu ariaLabel="Graph layout" value={layout} options={GRAPH_LAYOUTS} onChange={(value) => set({ layout: value as GraphLayout })} />
        <SelectMenu
          ariaLabel="Graph color mode"
          value={colorMode}
          options={GRAPH_COLOR_MODES}
          onChange={(value) => set({ colorMode: value as GraphColorMode })}
        />
        <SelectMenu
          ariaLabel="Visible graph node limit"
          value={limit}
          options={GRAPH_NODE_LIMITS.map((n) => ({ value: String(n), label: `${n.toLocaleString("en-US")} visible nodes` }))}
          onChange={(value) => set({ limit: value })}
        />
        <button
          type="button"
          className="secondary-button"
          disabled={matching.length === 0}
          onClick={() => downloadBlob("crawl-graph.graphml", buildCrawlGraphml(matching), "application/graphml+xml")}
        >
          <Download size={15} aria-hidden />
          Export full GraphML
        </button>
      </div>
      <p className="Toolbench__graph-summary" role="status">
        {graphSummary(nodes, matching.length, edges.length)}
      </p>
      {layout === "force" && Number(limit) > kForceNodeCap ? <p className="Toolbench__note">{forceCapNote(matching.length)}</p> : null}
      {clusters.length > 0 ? (
        <ul className="Toolbench__clusters" aria-label="Directory clusters">
          {clusters.map((cluster, rank) => (
            <li key={cluster.directory} className={`Toolbench__cluster graph-cluster-${rank % 6}`}>
              {`${cluster.directory} ${cluster.count} URLs`}
              {cluster.issues > 0 ? ` · ${cluster.issues} issues` : ""}
            </li>
          ))}
        </ul>
      ) : null}
      {selected ? <NodeDetail row={selected} /> : null}
      <div className="Toolbench__graph-scroll">
        <div className="Toolbench__graph-canvas" role="group" aria-label="Crawl graph canvas" style={{ width: size.width, height: size.height }}>
          <svg className="Toolbench__graph-edges" width={size.width} height={size.height} aria-hidden>
            <path d={path} />
          </svg>
          {nodes.map((node, index) => {
            const row = node.row;
            const level = layout === "directory-tree" ? `Directory level ${node.column}` : `Depth ${row.depth}`;
            return (
              <button
                key={`${index}:${row.url}`}
                type="button"
                className={`Toolbench__node ${nodeClasses(row, colorMode, row.url === selectedUrl).join(" ")}`}
                style={{ left: node.x, top: node.y }}
                title={`${row.url}\n${level} · ${row.inlinks ?? 0} inlinks`}
                aria-label={`Node ${index + 1}: ${row.title || row.url}`}
                aria-pressed={row.url === selectedUrl}
                onClick={() => set({ selectedUrl: row.url })}
              >
                {index + 1}
              </button>
            );
          })}
        </div>
      </div>
    </section>
  );
}

function NodeDetail({ row }: { row: CrawlRow }) {
  return (
    <div className="Toolbench__node-detail" role="region" aria-label="Selected node">
      <strong>{row.title || "Untitled page"}</strong>
      <a href={row.url} target="_blank" rel="noreferrer noopener">
        {row.url}
        <ExternalLink size={13} aria-hidden />
      </a>
      <span>
        {`Status ${row.status} · depth ${row.depth} · ${row.inlinks ?? 0} inlinks · ${(row.outgoingUrls ?? []).length} outlinks`}
      </span>
    </div>
  );
}
