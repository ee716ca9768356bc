// The Keyword Research view ("SEO Opportunities"): the Search Console and GA4 ranking report with
// its segment cards, drill-down filters and tables, the top opportunities, and the sections that
// share the view's state.
import { AlertTriangle, ArrowRight, Check, Star } from "lucide-react";
import { useMemo, useState } from "react";
import { ExportDropdown, type ExportFormat } from "../../lib/kit/ExportDropdown";
import { PageHeader } from "../../lib/kit/PageHeader";
import { buildTableExport } from "../../lib/kit/tableExport";
import { formatCount } from "../../lib/format";
import { messageOf } from "../../lib/loadable";
import { saveProjectExport } from "../../lib/projectExport";
import { showNotice } from "../../lib/cloud";
import { loadSelectedProject } from "./api";
import { CannibalizationTable, OpportunityTable } from "./OpportunityTables";
import {
  EXPORT_HEADERS,
  effectivePreset,
  exportCells,
  filteredOpportunities,
  opportunityEmptyText,
  topOpportunities,
  type PositionPreset,
  type TableSort,
} from "./opportunityTable";
import { ResearchHelpDialog } from "./ResearchHelpDialog";
import { readDrilldownFilters, storeDrilldownFilters, type DrilldownFilters, type PositionRange } from "./researchHelpers";
import { useResearchData } from "./useResearchData";
import "./research.css";

type SectionId = "overview" | "serp" | "keywords" | "questions" | "content-gaps" | "cannibalization";

const kSegmentCards: { key: "top10" | "quickWins" | "build"; text: string; range: PositionRange }[] = [
  { key: "top10", text: "positions 4–10", range: { min: 4, max: 10, label: "Positions 4–10" } },
  { key: "quickWins", text: "positions 11–20", range: { min: 11, max: 20, label: "Positions 11–20" } },
  { key: "build", text: "positions 21–50", range: { min: 21, max: 50, label: "Positions 21–50" } },
];

const kTopLabels = ["HIGH IMPACT", "QUICK WIN", "CONTENT GAP"];

const scrollToTop = () => window.scrollTo({ top: 0, behavior: "smooth" });

export function KeywordResearchView() {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const research = useResearchData(setBusy, setError);
  const { data, connected, property } = research;

  const [, setSerpQuery] = useState("");
  const [section, setSection] = useState<SectionId>("overview");
  const [helpOpen, setHelpOpen] = useState(false);
  const [drilldown, setDrilldown] = useState<DrilldownFilters>(() => readDrilldownFilters(sessionStorage));
  const [intent, setIntent] = useState("all");
  const [preset, setPreset] = useState<PositionPreset>("all");
  const [minImpressions, setMinImpressions] = useState("0");
  const [search, setSearch] = useState("");
  const [sort, setSort] = useState<TableSort>({ id: "score", direction: "desc" });

  const setDrilldownFilters = (next: DrilldownFilters) => {
    setDrilldown(next);
    storeDrilldownFilters(sessionStorage, next);
  };

  const filtered = useMemo(
    () => filteredOpportunities(data.rows, { drilldown, intent, preset, minImpressions, search }, sort),
    [data.rows, drilldown, intent, preset, minImpressions, search, sort],
  );
  const resetKey = JSON.stringify([data.rows.length, drilldown, effectivePreset(drilldown, preset), intent, minImpressions, search]);
  const top = useMemo(() => topOpportunities(data.rows), [data.rows]);
  const emptyText = opportunityEmptyText({
    busy,
    connected,
    gscRowCount: data.gscRows.length,
    opportunityCount: data.rows.length,
    property,
  });

  const exportKeywordOpportunities = async (format: ExportFormat) => {
    try {
      const document = buildTableExport("GSC keyword opportunities", EXPORT_HEADERS, exportCells(filtered), format);
      const projectId = (await loadSelectedProject()) ?? "";
      await saveProjectExport(projectId, `gsc-keyword-opportunities.${document.extension}`, document.content, document.mimeType);
    } catch (failure) {
      showNotice(messageOf(failure), "error");
    }
  };

  const clearAll = () => {
    setDrilldownFilters({});
    setIntent("all");
    setPreset("all");
    setMinImpressions("0");
  };

  const sections: { id: SectionId; text: string; badge?: number }[] = [
    { id: "overview", text: "Overview" },
    { id: "serp", text: "SERP" },
    { id: "keywords", text: "Keywords", badge: data.trackedKeywordCount },
    { id: "questions", text: "Questions", badge: 0 },
    { id: "content-gaps", text: "Content gaps", badge: 0 },
    { id: "cannibalization", text: "Cannibalization", badge: data.cannibalizationRows.length },
  ];

  const opportunityTable = (
    <OpportunityTable
      filtered={filtered}
      property={property}
      filters={{ drilldown, intent, preset, minImpressions }}
      emptyText={emptyText}
      onDrilldown={setDrilldownFilters}
      onIntent={setIntent}
      onPreset={setPreset}
      onMinImpressions={setMinImpressions}
      onSearch={setSearch}
      onSort={setSort}
      onClearAll={clearAll}
      onHelp={() => setHelpOpen(true)}
      resetKey={resetKey}
    />
  );

  return (
    <div className="research-page">
      <PageHeader
        kicker="SEARCH OPPORTUNITY RESEARCH"
        title="Keyword Research"
        description="Analyze rankings, discover keywords and find content opportunities."
        action={
          <div className="research-header-actions">
            {connected ? (
              <span className="research-status connected">
                <Check size={14} aria-hidden /> Google data connected
              </span>
            ) : (
              <span className="research-status disconnected">Google data not loaded</span>
            )}
            <ExportDropdown onExport={(format) => void exportKeywordOpportunities(format)} disabled={filtered.length === 0} />
          </div>
        }
      />

      <section className="research-summary" aria-label="Keyword research summary">
        {[
          ["SERP results", 0],
          ["Keywords", data.trackedKeywordCount],
          ["Questions", 0],
          ["Opportunities", 0],
        ].map(([label, value]) => (
          <div key={label} className="research-summary__tile">
            <strong>{formatCount(Number(value))}</strong>
            <span>{label}</span>
          </div>
        ))}
      </section>

      {error ? (
        <p className="research-error" role="alert">
          <AlertTriangle size={14} aria-hidden /> {error}
        </p>
      ) : null}

      <div className="research-segments" role="group" aria-label="Ranking opportunity filters">
        {kSegmentCards.map((card) => {
          const active = drilldown.position?.label === card.range.label;
          return (
            <button
              key={card.key}
              type="button"
              className={`kpi-card${active ? " active" : ""}`}
              aria-pressed={active}
              onClick={() => setDrilldownFilters({ position: card.range })}
            >
              <strong>{formatCount(data.segments[card.key])}</strong>
              <span>{card.text}</span>
              <ArrowRight size={13} aria-hidden />
            </button>
          );
        })}
        <button
          type="button"
          className={`kpi-card${drilldown.lowCtr ? " active" : ""}`}
          aria-pressed={Boolean(drilldown.lowCtr)}
          onClick={() => setDrilldownFilters({ lowCtr: true })}
        >
          <strong>{formatCount(data.segments.lowCtr)}</strong>
          <span>CTR gaps</span>
          <ArrowRight size={13} aria-hidden />
        </button>
      </div>

      <section className="research-results">
        <div className="research-results__head">
          <h2>Research results</h2>
          <p>SERP, keywords, questions and content gaps from the same analysis</p>
        </div>
        <nav className="research-tabs" aria-label="Research result sections">
          {sections.map((entry) => (
            <button
              key={entry.id}
              type="button"
              className={section === entry.id ? "active" : undefined}
              aria-current={section === entry.id ? "page" : undefined}
              onClick={() => setSection(entry.id)}
            >
              {entry.text}
              {entry.badge !== undefined ? <span className="research-tabs__badge">{formatCount(entry.badge)}</span> : null}
            </button>
          ))}
        </nav>
        {section === "overview" || section === "keywords" ? (
          <div className="research-section" key="keywords">
            <h3>Keywords and rankings</h3>
            {opportunityTable}
          </div>
        ) : null}
        {section === "cannibalization" ? (
          <div className="research-section" key="cannibalization">
            <CannibalizationTable rows={data.cannibalizationRows} />
          </div>
        ) : null}
      </section>

      {section === "overview" ? (
        <section className="panel research-top">
          <div className="panel-heading">
            <div>
              <h2>Top opportunities</h2>
              <p>Recommended actions with the highest evidence-backed priority</p>
            </div>
            <span className="research-badge">{top.length} highlighted</span>
          </div>
          {top.length === 0 ? (
            <p className="research-muted">Load Google data to identify the highest-priority opportunities.</p>
          ) : (
            <div className="research-top__cards">
              {top.map((row, index) => (
                <article key={`${row.query}\u0000${row.page}`} className="research-top__card">
                  <span className="research-top__label">
                    <Star size={12} aria-hidden /> {kTopLabels[index]}
                  </span>
                  <h3>
                    {row.action} for “{row.query}”
                  </h3>
                  <p>
                    Position {row.position.toFixed(1)} · {formatCount(row.impressions)} impressions · score {row.score}/100
                  </p>
                  <span className="research-muted">{row.intent}</span>
                  <button
                    type="button"
                    className="secondary-button"
                    onClick={() => {
                      setSerpQuery(row.query);
                      scrollToTop();
                    }}
                  >
                    Improve now
                  </button>
                </article>
              ))}
            </div>
          )}
        </section>
      ) : null}

      {helpOpen ? <ResearchHelpDialog onClose={() => setHelpOpen(false)} /> : null}
    </div>
  );
}
