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
import { analyzeSerpPage, loadSelectedProject, requestContentOpportunities, searchSerp } from "./api";
import { ContentOpportunitiesPanel } from "./ContentOpportunitiesPanel";
import { CompetitorGapPanel, OrganicResults, QuestionsSection, SerpComparisonStrip, SerpForm, SerpHistoryPanel } from "./SerpSections";
import {
  compareSerps,
  CONTENT_OPPORTUNITIES_KEY,
  contentRequestBody,
  historyEntryId,
  organicOf,
  questionsOf,
  readContentOpportunities,
  readSerpHistory,
  saveSerpHistory,
  type ContentOpportunity,
  type SerpHistoryEntry,
  type SerpPageInsight,
  type SerpResponse,
} from "./serpHelpers";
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
import { hostFromProperty, readDrilldownFilters, storeDrilldownFilters, type DrilldownFilters, type PositionRange } from "./researchHelpers";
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

  const [serpQuery, setSerpQuery] = useState("");
  const [country, setCountry] = useState("us");
  const [language, setLanguage] = useState("en");
  const [device, setDevice] = useState("desktop");
  const [target, setTarget] = useState("");
  const [serp, setSerp] = useState<SerpResponse | null>(null);
  const [insights, setInsights] = useState<SerpPageInsight[]>([]);
  const [targetInsight, setTargetInsight] = useState<SerpPageInsight | null>(null);
  const [history, setHistory] = useState<SerpHistoryEntry[]>(() => readSerpHistory(localStorage));
  const [compared, setCompared] = useState<SerpHistoryEntry | null>(null);
  const [displayedId, setDisplayedId] = useState<string | null>(null);
  const [keywordsToCluster, setKeywordsToCluster] = useState("");
  const [seedTopic, setSeedTopic] = useState("");
  const [outputLanguage, setOutputLanguage] = useState("English");
  const [contentOpportunities, setContentOpportunities] = useState<ContentOpportunity[]>(() => readContentOpportunities(localStorage));
  const [opportunityTab, setOpportunityTab] = useState("all");
  const [generating, setGenerating] = useState(false);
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
  const resetOn = [data.rows, drilldown, effectivePreset(drilldown, preset), intent, minImpressions, search];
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
      const file = buildTableExport("GSC keyword opportunities", EXPORT_HEADERS, exportCells(filtered), format);
      const projectId = (await loadSelectedProject()) ?? "";
      await saveProjectExport(projectId, `gsc-keyword-opportunities.${file.extension}`, file.content, file.mimeType);
    } catch (failure) {
      showNotice(messageOf(failure), "error");
    }
  };

  const domainOfInterest = hostFromProperty(target) || hostFromProperty(property);
  const questions = questionsOf(serp);

  const runSerpAnalysis = async () => {
    setBusy(true);
    setError("");
    try {
      const reply = (await searchSerp(serpQuery, country, language, device)) ?? {};
      setSerp(reply);
      setDisplayedId(null);
      const links = organicOf(reply)
        .slice(0, 20)
        .map((result) => result.link ?? "");
      const settled = await Promise.allSettled(links.map((link) => analyzeSerpPage(link)));
      const inspected = settled.flatMap((outcome) => (outcome.status === "fulfilled" ? [outcome.value] : []));
      const targetPage = target !== "" ? await analyzeSerpPage(target) : null;
      setInsights(inspected);
      setTargetInsight(targetPage);
      const entry: SerpHistoryEntry = {
        id: historyEntryId(Date.now()),
        searchedAt: new Date().toISOString(),
        query: serpQuery.trim(),
        targetUrl: target,
        trackedDomain: domainOfInterest,
        data: reply,
        serpInsights: inspected,
        targetInsight: targetPage,
      };
      setHistory((current) => saveSerpHistory(localStorage, current, entry));
      setDisplayedId(entry.id);
    } catch (failure) {
      setError(messageOf(failure) || "SERP request failed");
    } finally {
      setBusy(false);
    }
  };

  const openHistoryEntry = (entry: SerpHistoryEntry) => {
    setSerpQuery(entry.query);
    setTarget(entry.targetUrl);
    setSerp(entry.data);
    setInsights(entry.serpInsights ?? []);
    setTargetInsight(entry.targetInsight ?? null);
    setCompared(null);
    setDisplayedId(entry.id);
  };

  const loadKeyword = (keyword: string) => {
    setSerpQuery(keyword);
    scrollToTop();
  };

  const generateOpportunities = async () => {
    const topic = seedTopic.trim() || serpQuery.trim();
    if (topic === "") {
      setError("Enter a topic or run a SERP search first.");
      return;
    }
    setGenerating(true);
    setError("");
    try {
      const body = contentRequestBody({
        topic,
        gscProperty: property,
        targetText: target,
        language: outputLanguage,
        gscRows: data.gscRows,
        serp,
        insights,
        crawlEvidenceCount: research.crawlEvidenceCount,
        analyticsAvailable: data.ga4Available,
      });
      const reply = await requestContentOpportunities(body);
      const list = Array.isArray(reply?.opportunities) ? reply.opportunities : [];
      setContentOpportunities(list);
      setOpportunityTab("all");
      localStorage.setItem(CONTENT_OPPORTUNITIES_KEY, JSON.stringify(list));
    } catch (failure) {
      setError(messageOf(failure) || "Could not generate content opportunities");
    } finally {
      setGenerating(false);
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
    { id: "questions", text: "Questions", badge: questions.length },
    { id: "content-gaps", text: "Content gaps", badge: contentOpportunities.length },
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
      resetOn={resetOn}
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

      <SerpForm
        query={serpQuery}
        country={country}
        language={language}
        device={device}
        target={target}
        busy={busy}
        onQuery={setSerpQuery}
        onCountry={setCountry}
        onLanguage={setLanguage}
        onDevice={setDevice}
        onTarget={setTarget}
        onSubmit={() => void runSerpAnalysis()}
      />

      <section className="research-summary" aria-label="Keyword research summary">
        {[
          ["SERP results", organicOf(serp).length],
          ["Keywords", data.trackedKeywordCount],
          ["Questions", questions.length],
          ["Opportunities", contentOpportunities.length],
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

      {history.length > 0 ? (
        <SerpHistoryPanel
          history={history}
          comparedId={compared?.id ?? null}
          displayedId={displayedId}
          hasCurrent={serp !== null}
          onOpen={openHistoryEntry}
          onCompare={setCompared}
        />
      ) : null}
      {compared && serp ? (
        <SerpComparisonStrip comparison={compareSerps(serp, compared, domainOfInterest)} query={serpQuery} entry={compared} onClose={() => setCompared(null)} />
      ) : null}
      {insights.length > 0 ? <CompetitorGapPanel query={serpQuery} serp={serp} insights={insights} target={targetInsight} domain={domainOfInterest} /> : null}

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

      {section === "content-gaps" ? (
        <ContentOpportunitiesPanel
          opportunities={contentOpportunities}
          tab={opportunityTab}
          generating={generating}
          seedTopic={seedTopic}
          outputLanguage={outputLanguage}
          serpQuery={serpQuery}
          onTab={setOpportunityTab}
          onSeedTopic={setSeedTopic}
          onOutputLanguage={setOutputLanguage}
          onGenerate={() => void generateOpportunities()}
          onLoadKeyword={loadKeyword}
        />
      ) : null}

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
        {/* Both tables stay mounted while other sections show, so their search, sort and page hold. */}
        <div className="research-section" hidden={section !== "overview" && section !== "keywords"}>
          <h3>Keywords and rankings</h3>
          {opportunityTable}
        </div>
        <div className="research-section" hidden={section !== "cannibalization"}>
          <CannibalizationTable rows={data.cannibalizationRows} />
        </div>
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
                    onClick={() => loadKeyword(row.query)}
                  >
                    Improve now
                  </button>
                </article>
              ))}
            </div>
          )}
        </section>
      ) : null}

      {section === "serp" ? <OrganicResults serp={serp} /> : null}
      {section === "questions" ? <QuestionsSection serp={serp} keywords={keywordsToCluster} onKeywords={setKeywordsToCluster} /> : null}

      {helpOpen ? <ResearchHelpDialog onClose={() => setHelpOpen(false)} /> : null}
    </div>
  );
}
