// The project dashboard and the application's default view: site health, key figures, trends,
// top issues, recommended actions, top keywords and tracked phrases; it starts the complete
// analysis, follows its progress and switches the weekly autopilot schedule on and off.
import { Activity, Bot, FileText, Play, Plus, Sparkles, X } from "lucide-react";
import { useMemo, useState } from "react";
import { cloudRequest } from "../lib/cloud";
import { PageHeader } from "../lib/kit/PageHeader";
import { ViewLoader } from "../lib/kit/ViewLoader";
import { runCompleteAnalysis } from "./completeAnalysis";
import { MetricTrendChart, PositionDistribution, PositionTrendChart, TrafficTrendChart } from "./OverviewCharts";
import {
  addPhrases,
  affectedUrls,
  chartFormatHelpers,
  ctrChange,
  healthVerdict,
  impressionChange,
  keywordChangeText,
  passedChecks,
  phrasesFromAnswer,
  positionBands,
  positionChange,
  queryOf,
  searchFigures,
  siteHealth,
  topIssues,
  topKeywords,
  type TopIssueSeverity,
  type TrackedPhrase,
} from "./overviewLogic";
import { phraseKey, useOverview, type Schedule } from "./useOverview";

type Filter = "All" | TopIssueSeverity;
type Tab = "Positions" | "Clicks" | "Impressions";

const { figure } = chartFormatHelpers;
const kFilters: Filter[] = ["All", "Critical", "Warning", "Opportunity"];
const kCategoryOf: Record<Filter, string> = { All: "all", Critical: "critical", Warning: "warning", Opportunity: "opportunity" };

function openAnalysis(navigate: (view: string) => void, category: string) {
  window.sessionStorage.setItem("analysis-category-filter", category);
  window.sessionStorage.setItem("analysis-scroll-to-list", "1");
  navigate("AI Analysis");
}

function openResearch(navigate: (view: string) => void, filters: object) {
  window.sessionStorage.setItem("research-drilldown-filters", JSON.stringify(filters));
  navigate("SEO Opportunities");
}

function HealthRing({ score }: { score: number | null }) {
  const radius = 34;
  const circumference = 2 * Math.PI * radius;
  const filled = score === null ? 0 : (circumference * score) / 100;
  return (
    <svg className="Overview__ring" viewBox="0 0 84 84" role="img" aria-label={`Site health ${score === null ? "—" : score} of 100`}>
      <circle cx="42" cy="42" r={radius} className="Overview__ring-track" />
      {filled > 0 ? (
        <circle
          cx="42"
          cy="42"
          r={radius}
          className="Overview__ring-fill"
          strokeDasharray={`${filled} ${circumference}`}
          transform="rotate(-90 42 42)"
        />
      ) : null}
      <text x="42" y="44" textAnchor="middle" className="Overview__ring-score">
        {score === null ? "—" : score}
      </text>
      <text x="42" y="58" textAnchor="middle" className="Overview__ring-scale">
        /100
      </text>
    </svg>
  );
}

function Figure({ label, value, note }: { label: string; value: string; note: string }) {
  return (
    <div className="panel Overview__figure">
      <span className="Overview__figure-label">{label}</span>
      <strong>{value}</strong>
      <small>{note}</small>
    </div>
  );
}

export function OverviewView({ navigate }: { navigate: (view: string) => void }) {
  const { data, merge } = useOverview();
  const [filter, setFilter] = useState<Filter>("All");
  const [tab, setTab] = useState<Tab>("Positions");
  const [phrasesOpen, setPhrasesOpen] = useState(false);
  const [phraseInput, setPhraseInput] = useState("");
  const [recommending, setRecommending] = useState(false);
  const [toggling, setToggling] = useState(false);

  const items = useMemo(() => topIssues(data.groups), [data.groups]);
  const affected = affectedUrls(items);
  const health = siteHealth(data.urlCount, affected);
  const verdict = healthVerdict(health, affected);
  const current = searchFigures(data.current);
  const previous = searchFigures(data.previous);
  const keywords = useMemo(() => topKeywords(data.current, data.previous), [data.current, data.previous]);
  const bands = useMemo(() => positionBands(data.current), [data.current]);

  if (data.loading) return <ViewLoader viewName="Overview" message="Loading verified SEO evidence and project data…" />;

  const project = data.project;
  const projectId = project ? String(project.id) : "";
  const progress = data.progress;
  const running = progress?.running === true;

  const savePhrases = (next: TrackedPhrase[]) => {
    merge({ phrases: next });
    try {
      window.localStorage.setItem(phraseKey(projectId), JSON.stringify(next));
    } catch {
      // The list stays for this session.
    }
  };

  const startAnalysis = () => {
    if (!project) return;
    // A failure shows through the progress state.
    runCompleteAnalysis(project).catch(() => undefined);
  };

  const toggleAutopilot = async () => {
    if (!project || toggling || !data.schedulesLoaded) return;
    setToggling(true);
    try {
      if (data.schedules.length > 0) {
        for (const schedule of data.schedules) {
          await cloudRequest(`/schedules/${encodeURIComponent(String(schedule.id))}`, { method: "DELETE" });
        }
        merge({ schedules: [] });
      } else {
        const created = await cloudRequest<Schedule>("/schedules", {
          method: "POST",
          body: JSON.stringify({ projectId, name: "SEO Autopilot full audit", cadence: "weekly", action: "seo-autopilot" }),
        });
        merge({ schedules: created ? [created] : [] });
      }
    } catch {
      // The cloud client has shown its notice.
    } finally {
      setToggling(false);
    }
  };

  const recommendPhrases = async () => {
    if (!project) return;
    setRecommending(true);
    try {
      const context = data.current
        .slice(0, 60)
        .map((row) => `${queryOf(row)} | impressions ${row.impressions ?? 0} | position ${row.position ?? 0}`)
        .join("\n");
      const reply = await cloudRequest<{ content?: string }>("/ai/generate", {
        method: "POST",
        body: JSON.stringify({
          task: "Return exactly 8 relevant SEO phrases to track, one per line, no numbering.",
          topic: `${project.name ?? ""} ${project.domain ?? ""}`,
          context,
        }),
      });
      savePhrases(addPhrases(data.phrases, phrasesFromAnswer(reply?.content ?? ""), "AI", 8));
    } catch {
      // The cloud client has shown its notice.
    } finally {
      setRecommending(false);
    }
  };

  const header = (
    <PageHeader
      kicker="SITE OVERVIEW"
      title={project?.name || "Overview"}
      description={project?.domain || "Select a project to view verified SEO evidence."}
      action={
        project ? (
          <div className="Overview__actions">
            <select aria-label="Reporting period" className="Overview__period" defaultValue="28">
              <option value="28">Last 28 days</option>
            </select>
            <button type="button" className="secondary-button" onClick={() => navigate("Reports")}>
              <FileText size={15} aria-hidden /> View full report
            </button>
            <button type="button" className="primary-button" disabled={running} onClick={startAnalysis}>
              <Play size={15} aria-hidden /> {running ? "Analysis running…" : "Run AI analysis"}
            </button>
            <button
              type="button"
              className={`secondary-button Overview__autopilot${data.schedules.length > 0 ? " Overview__autopilot--on" : ""}`}
              aria-pressed={data.schedules.length > 0}
              disabled={toggling || !data.schedulesLoaded}
              onClick={toggleAutopilot}
            >
              <Bot size={15} aria-hidden /> {data.schedules.length > 0 ? "Disable AI Autopilot" : "Enable AI Autopilot"}
            </button>
          </div>
        ) : null
      }
    />
  );

  if (!project) {
    return (
      <section className="Overview">
        {header}
        <div className="panel empty-state">
          <h2>No project selected</h2>
          <button type="button" className="primary-button" onClick={() => navigate("Projects")}>
            Manage projects
          </button>
        </div>
      </section>
    );
  }

  const shownItems = (filter === "All" ? items : items.filter((item) => item.severity === filter)).slice(0, 5);
  const countOf = (f: Filter) => (f === "All" ? items.length : items.filter((item) => item.severity === f).length);
  const criticalGroups = items.filter((item) => item.severity === "Critical").length;
  const phraseMatch = (phrase: string) => data.current.filter((row) => queryOf(row).toLowerCase() === phrase.toLowerCase());

  return (
    <section className="Overview">
      {header}
      {progress && (progress.running || progress.stage !== "") ? (
        <div className={`panel Overview__status${progress.error ? " Overview__status--failed" : ""}`} role="status">
          <div className="Overview__status-text">
            <Activity size={16} aria-hidden />
            <span>{progress.error ? `${progress.stage}: ${progress.error}` : progress.stage}</span>
            <strong>{progress.progress}%</strong>
          </div>
          <div className="Overview__bar" role="progressbar" aria-label="Analysis progress" aria-valuenow={progress.progress} aria-valuemin={0} aria-valuemax={100}>
            <span style={{ width: `${progress.progress}%` }} />
          </div>
          {!progress.running && progress.progress === 100 ? (
            <button type="button" className="secondary-button" onClick={() => navigate("Reports")}>
              Open report
            </button>
          ) : null}
        </div>
      ) : null}

      <div className="Overview__summary">
        <div className="panel Overview__health">
          <span className="Overview__figure-label">Site Health</span>
          <HealthRing score={health} />
          <strong>{verdict.label}</strong>
          <small>{verdict.text}</small>
          {data.urlCount === null ? (
            <button type="button" className="primary-button" onClick={() => navigate("Site Crawl")}>
              Run a crawl
            </button>
          ) : null}
        </div>
        <div className="Overview__figures">
          <Figure
            label="Crawled Pages"
            value={figure(data.urlCount)}
            note={criticalGroups > 0 ? `${criticalGroups} critical issue groups` : "No critical issues"}
          />
          <Figure label="Affected URLs" value={figure(affected)} note="Distinct URLs in top issues" />
          <Figure label="Passed Checks" value={passedChecks(data.urlCount, items.length)} note="Of the core checks" />
          <Figure label="Total Impressions" value={figure(data.current.length > 0 ? current.impressions : null)} note={impressionChange(current, previous)} />
          <Figure label="Average Position" value={figure(current.position, 1)} note={positionChange(current, previous)} />
          <Figure
            label="Click-Through Rate"
            value={current.ctr === null ? "—" : `${figure(current.ctr, 1)}%`}
            note={ctrChange(current, previous)}
          />
        </div>
        <div className="panel Overview__traffic">
          <div className="panel-heading">
            <h2>Traffic Trend</h2>
          </div>
          <TrafficTrendChart gsc={data.gscDaily} ga4={data.ga4Daily} />
        </div>
      </div>

      <div className="Overview__row">
        <div className="panel Overview__issues">
          <div className="panel-heading">
            <h2>Top Issues</h2>
            <button type="button" className="link-button" onClick={() => openAnalysis(navigate, kCategoryOf[filter])}>
              View all issues
            </button>
          </div>
          <div className="Overview__filters" role="group" aria-label="Issue severity">
            {kFilters.map((f) => (
              <button key={f} type="button" aria-pressed={filter === f} className={`Overview__filter${filter === f ? " Overview__filter--active" : ""}`} onClick={() => setFilter(f)}>
                {f} <span>{countOf(f)}</span>
              </button>
            ))}
          </div>
          {shownItems.length === 0 ? (
            <p className="Overview__empty">No issues detected by the current crawl checks.</p>
          ) : (
            <ul className="Overview__list" aria-label="Top issues">
              {shownItems.map((item) => (
                <li key={item.id} className={`Overview__issue Overview__issue--${item.severity.toLowerCase()}`}>
                  <span className="Overview__mark" aria-label={item.severity} />
                  <div>
                    <strong>{item.title}</strong>
                    <small>{item.detail}</small>
                  </div>
                  <span className="Overview__pages">{item.urls.length === 1 ? "1 page" : `${item.urls.length} pages`}</span>
                  <button
                    type="button"
                    className="secondary-button"
                    aria-label={`Review ${item.title}`}
                    onClick={() => openAnalysis(navigate, kCategoryOf[item.severity])}
                  >
                    Review
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
        <div className="panel Overview__actions-panel">
          <div className="panel-heading">
            <h2>Recommended Actions</h2>
            <button type="button" className="link-button" onClick={() => openAnalysis(navigate, "all")}>
              View all in AI Analysis
            </button>
          </div>
          {data.recommendations.length === 0 ? (
            <p className="Overview__empty">No preprocessed recommendations are available.</p>
          ) : (
            <ul className="Overview__list" aria-label="Recommended actions">
              {data.recommendations.slice(0, 5).map((item, i) => (
                <li key={String(item.id ?? i)} className="Overview__action">
                  <Sparkles size={15} aria-hidden />
                  <div>
                    <strong>{item.title}</strong>
                    <small>{item.affectedCount ?? 0} affected URLs</small>
                  </div>
                  <button type="button" className="secondary-button" aria-label={`Open ${item.title ?? "recommendation"}`} onClick={() => openAnalysis(navigate, "all")}>
                    Open
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
      </div>

      <div className="Overview__row">
        <div className="panel Overview__visibility">
          <div className="panel-heading">
            <h2>Search Visibility</h2>
            <div className="Overview__tabs" role="tablist" aria-label="Search visibility">
              {(["Positions", "Clicks", "Impressions"] as Tab[]).map((t) => (
                <button key={t} type="button" role="tab" aria-selected={tab === t} className={`Overview__tab${tab === t ? " Overview__tab--active" : ""}`} onClick={() => setTab(t)}>
                  {t}
                </button>
              ))}
            </div>
          </div>
          {tab === "Positions" ? (
            <PositionTrendChart points={data.gscDaily} />
          ) : (
            <MetricTrendChart points={data.gscDaily} metric={tab === "Clicks" ? "clicks" : "impressions"} />
          )}
          <PositionDistribution
            bands={bands}
            observations={data.current.length}
            average={current.position}
            onPick={(band) => openResearch(navigate, { position: { min: band.min, max: band.max, label: band.label } })}
          />
          <button type="button" className="link-button" onClick={() => openResearch(navigate, {})}>
            View all SEO opportunities
          </button>
        </div>
        <div className="panel Overview__keywords">
          <div className="panel-heading">
            <h2>Top Keywords</h2>
            <button type="button" className="link-button" aria-expanded={phrasesOpen} onClick={() => setPhrasesOpen((open) => !open)}>
              View all keywords
            </button>
          </div>
          {keywords.length === 0 ? (
            <p className="Overview__empty">Connect Search Console to see the queries that bring impressions.</p>
          ) : (
            <table className="Overview__table">
              <thead>
                <tr>
                  <th>Query</th>
                  <th>Position</th>
                  <th>Change</th>
                  <th>Impressions</th>
                </tr>
              </thead>
              <tbody>
                {keywords.map((keyword) => (
                  <tr key={keyword.query} className="Overview__keyword" onClick={() => openResearch(navigate, { query: keyword.query })}>
                    <td>
                      <button type="button" className="link-button" onClick={(event) => { event.stopPropagation(); openResearch(navigate, { query: keyword.query }); }}>
                        {keyword.query}
                      </button>
                    </td>
                    <td>{keyword.position.toFixed(1)}</td>
                    <td>{keywordChangeText(keyword.change)}</td>
                    <td>{figure(keyword.impressions)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </div>
      </div>

      {phrasesOpen ? (
        <div className="panel Overview__phrases">
          <div className="panel-heading">
            <div>
              <h2>Tracked phrases</h2>
              <p className="Overview__hint">Add phrases manually or let AI recommend a tracking set.</p>
            </div>
            <button type="button" className="secondary-button" disabled={recommending} onClick={recommendPhrases}>
              <Sparkles size={15} aria-hidden /> {recommending ? "Recommending…" : "Recommend with AI"}
            </button>
          </div>
          <form
            className="Overview__phrase-form"
            onSubmit={(event) => {
              event.preventDefault();
              savePhrases(addPhrases(data.phrases, [phraseInput], "Manual"));
              setPhraseInput("");
            }}
          >
            <input aria-label="Add a phrase to track" placeholder="Add a phrase to track" value={phraseInput} onChange={(event) => setPhraseInput(event.target.value)} />
            <button type="submit" className="primary-button">
              <Plus size={15} aria-hidden /> Add
            </button>
          </form>
          <ul className="Overview__phrase-list" aria-label="Tracked phrases">
            {data.phrases.map((entry) => {
              const matches = phraseMatch(entry.phrase);
              const impressions = matches.reduce((sum, row) => sum + (row.impressions ?? 0), 0);
              return (
                <li key={entry.phrase} className="Overview__phrase">
                  <strong>{entry.phrase}</strong>
                  <small>{matches.length > 0 ? `${entry.source} · ${figure(impressions)} impressions` : "No GSC match"}</small>
                  <span>{matches.length > 0 ? (matches[0].position ?? 0).toFixed(1) : "—"}</span>
                  <button type="button" className="icon-button" aria-label={`Remove ${entry.phrase}`} onClick={() => savePhrases(data.phrases.filter((p) => p.phrase !== entry.phrase))}>
                    <X size={14} aria-hidden />
                  </button>
                </li>
              );
            })}
          </ul>
        </div>
      ) : null}
    </section>
  );
}
