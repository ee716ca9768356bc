// The SERP side of the Keyword Research view: the search form, the saved searches with their
// comparison, the competitor gap over the inspected result pages, the organic results and the
// questions with the keyword clustering tool. The view holds the state; these only draw it.
import { HelpCircle, History, Search, X } from "lucide-react";
import type { FormEvent } from "react";
import { SelectMenu } from "../../lib/kit/SelectMenu";
import { formatCount } from "../../lib/format";
import {
  clusterKeywords,
  domainResult,
  gapMetrics,
  organicOf,
  paddedPosition,
  questionsOf,
  resultCountOf,
  type SerpComparison,
  type SerpHistoryEntry,
  type SerpPageInsight,
  type SerpResponse,
} from "./serpHelpers";
import { WebLink } from "./WebLink";

const kCountries = [
  { value: "us", label: "US · United States" },
  { value: "gb", label: "GB · United Kingdom" },
  { value: "pl", label: "PL · Poland" },
  { value: "de", label: "DE · Germany" },
];
const kLanguages = [
  { value: "en", label: "English" },
  { value: "pl", label: "Polish" },
  { value: "de", label: "German" },
];
const kDevices = [
  { value: "desktop", label: "Desktop" },
  { value: "mobile", label: "Mobile" },
];

const localTime = (iso: string) => new Date(iso).toLocaleString();

export interface SerpFormProps {
  query: string;
  country: string;
  language: string;
  device: string;
  target: string;
  busy: boolean;
  onQuery: (value: string) => void;
  onCountry: (value: string) => void;
  onLanguage: (value: string) => void;
  onDevice: (value: string) => void;
  onTarget: (value: string) => void;
  onSubmit: () => void;
}

export function SerpForm(props: SerpFormProps) {
  const submit = (event: FormEvent) => {
    event.preventDefault();
    props.onSubmit();
  };
  return (
    <form className="serp-form panel" onSubmit={submit} aria-label="SERP research">
      <div className="serp-form__row">
        <label className="serp-form__query">
          <Search size={16} aria-hidden />
          <input
            type="text"
            aria-label="Keyword"
            placeholder="Enter a keyword"
            required
            value={props.query}
            onChange={(event) => props.onQuery(event.target.value)}
          />
        </label>
        <button type="submit" className="primary-button" disabled={props.busy}>
          {props.busy ? "Analyzing TOP 20…" : "Analyze SERP"}
        </button>
      </div>
      <div className="serp-form__row">
        <SelectMenu ariaLabel="SERP country" value={props.country} options={kCountries} onChange={props.onCountry} />
        <SelectMenu ariaLabel="SERP language" value={props.language} options={kLanguages} onChange={props.onLanguage} />
        <SelectMenu ariaLabel="SERP device" value={props.device} options={kDevices} onChange={props.onDevice} />
        <span className="research-muted">SERP, keywords, questions and content gaps will be analyzed together.</span>
      </div>
      <input
        type="text"
        className="serp-form__target"
        aria-label="Comparison URL or domain"
        placeholder="Optional URL or domain to compare against TOP 20 (defaults to the selected GSC domain)"
        value={props.target}
        onChange={(event) => props.onTarget(event.target.value)}
      />
    </form>
  );
}

export interface SerpHistoryPanelProps {
  history: SerpHistoryEntry[];
  comparedId: string | null;
  displayedId: string | null;
  hasCurrent: boolean;
  onOpen: (entry: SerpHistoryEntry) => void;
  onCompare: (entry: SerpHistoryEntry) => void;
}

export function SerpHistoryPanel({ history, comparedId, displayedId, hasCurrent, onOpen, onCompare }: SerpHistoryPanelProps) {
  return (
    <section className="panel serp-history-panel">
      <div className="panel-heading">
        <div>
          <div className="eyebrow">SAVED LOCALLY · NO EXTRA REQUESTS</div>
          <h2>
            <History size={15} aria-hidden /> Last 10 SERP searches
          </h2>
        </div>
        <span className="research-badge">{history.length}/10 saved</span>
      </div>
      <ul className="serp-history-panel__list" aria-label="Saved SERP searches">
        {history.map((entry) => (
          <li key={entry.id} className={entry.id === comparedId ? "selected" : undefined}>
            <div>
              <strong>{entry.query}</strong>
              <small>
                {localTime(entry.searchedAt)} · {formatCount(resultCountOf(entry.data))} results
                {entry.trackedDomain ? ` · ${entry.trackedDomain}` : ""}
              </small>
            </div>
            <button type="button" className="secondary-button" title="Open saved results" onClick={() => onOpen(entry)}>
              Open
            </button>
            <button
              type="button"
              className="secondary-button"
              title="Compare with current results"
              disabled={!hasCurrent || entry.id === displayedId}
              onClick={() => onCompare(entry)}
            >
              Compare
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

export function SerpComparisonStrip({ comparison, query, entry, onClose }: { comparison: SerpComparison; query: string; entry: SerpHistoryEntry; onClose: () => void }) {
  const side = (value: number | null) => (value === null ? "—" : `#${value}`);
  return (
    <section className="serp-history-comparison" aria-label="SERP comparison">
      <div>
        <span>Comparison</span>
        <strong>
          {query} ↔ {entry.query}
        </strong>
        <small>Current results vs {localTime(entry.searchedAt)}</small>
      </div>
      <div>
        <span>Shared URLs</span>
        <strong>{comparison.shared}/20</strong>
      </div>
      <div>
        <span>Entered TOP 20</span>
        <strong>{comparison.entered}</strong>
      </div>
      <div>
        <span>Dropped out</span>
        <strong>{comparison.dropped}</strong>
      </div>
      <div>
        <span>{comparison.domain || "Selected domain"}</span>
        <strong>
          {side(comparison.previous)} → {side(comparison.current)}
        </strong>
      </div>
      <button type="button" className="icon-button" aria-label="Close comparison" onClick={onClose}>
        <X size={15} aria-hidden />
      </button>
    </section>
  );
}

export interface CompetitorGapPanelProps {
  query: string;
  serp: SerpResponse | null;
  insights: SerpPageInsight[];
  target: SerpPageInsight | null;
  domain: string;
}

export function CompetitorGapPanel({ query, serp, insights, target, domain }: CompetitorGapPanelProps) {
  const metrics = gapMetrics(insights, target);
  const requests = typeof serp?.providerRequests === "number" ? serp.providerRequests : 1;
  const match = domainResult(serp, domain);
  const figures: [string, string][] = [
    [metrics.dominantType, "dominant type"],
    [formatCount(metrics.averageWords), "average words"],
    [`${metrics.schemaCoverage}/${metrics.pages}`, "schema coverage"],
    [formatCount(metrics.averageLinks), "average page links"],
    [String(metrics.missingTopics.length), "missing topics"],
  ];
  return (
    <section className="panel serp-gap">
      <div className="panel-heading">
        <div>
          <div className="eyebrow">TOP 20 COMPETITOR GAP</div>
          <h2>{query}</h2>
        </div>
        <span className="research-badge">
          {resultCountOf(serp)} organic results · {insights.length} pages inspected · {requests} SERP request{requests === 1 ? "" : "s"}
        </span>
      </div>
      {domain ? (
        <div className={`domain-rank-card ${match ? "found" : "missing"}`}>
          <span>Selected domain position</span>
          <strong>{match ? `#${match.position}` : "Outside TOP 20"}</strong>
          <code>{domain}</code>
          <small>
            {match ? match.link : "No matching organic result in the fetched TOP 20."} · calculated locally, no extra SERP request
          </small>
        </div>
      ) : null}
      <div className="serp-gap__figures">
        {figures.map(([value, label]) => (
          <span key={label}>
            <strong>{value}</strong> {label}
          </span>
        ))}
      </div>
      {target ? (
        <div className="serp-gap__topics">
          <h3>Topic gaps for target URL</h3>
          <div>
            {metrics.missingTopics.map((topic) => (
              <span key={topic} className="research-chip">
                {topic}
              </span>
            ))}
          </div>
        </div>
      ) : null}
      <div className="app-table__scroll">
        <table className="app-table__table serp-gap__table">
          <thead>
            <tr>
              {["URL", "Type", "Words", "Page links", "Schema", "H1", "Topics/headings"].map((header) => (
                <th key={header} scope="col">
                  {header}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {insights.map((insight) => (
              <tr key={insight.url}>
                <td className="url-cell">
                  <WebLink url={insight.url} />
                </td>
                <td>{insight.pageType}</td>
                <td>{formatCount(insight.words)}</td>
                <td>{formatCount(insight.links)}</td>
                <td>{insight.schema}</td>
                <td>{insight.h1 || "Missing"}</td>
                <td>{insight.headings.slice(0, 5).join(" · ")}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </section>
  );
}

export function OrganicResults({ serp }: { serp: SerpResponse | null }) {
  return (
    <section className="panel serp-results">
      <h2>Organic results</h2>
      {serp ? (
        <ol className="serp-results__list">
          {organicOf(serp).map((result, index) => (
            <li key={`${result.link}-${index}`}>
              <span className="serp-results__position">{paddedPosition(result.position)}</span>
              <div>
                <strong>{result.title}</strong>
                <WebLink url={result.link ?? ""} />
                <p>{result.snippet}</p>
              </div>
            </li>
          ))}
        </ol>
      ) : (
        <p className="research-muted">Run a query to load live ranking URLs.</p>
      )}
    </section>
  );
}

export function QuestionsSection({ serp, keywords, onKeywords }: { serp: SerpResponse | null; keywords: string; onKeywords: (text: string) => void }) {
  const questions = questionsOf(serp);
  const clusters = clusterKeywords(keywords);
  return (
    <section className="panel serp-questions">
      <h2>
        People also ask{" "}
        <span
          className="serp-questions__help"
          title="Questions Google users commonly ask around this topic. Use them to understand intent, plan FAQ/section headings and identify missing subtopics; do not copy answers verbatim."
        >
          <HelpCircle size={14} aria-label="About People also ask" />
        </span>
      </h2>
      <p className="research-muted">
        Questions Google users commonly ask around this topic. Use them to understand intent, plan FAQ/section headings and identify missing
        subtopics; do not copy answers verbatim.
      </p>
      {serp && questions.length === 0 ? <p className="research-muted">No People also ask questions returned for this query and locale.</p> : null}
      <ul className="serp-questions__list" aria-label="People also ask">
        {questions.map((entry, index) => (
          <li key={`${entry.question}-${index}`}>
            <strong>{entry.question}</strong>
            <p>{entry.snippet}</p>
          </li>
        ))}
      </ul>
      <h2>Keyword clustering</h2>
      <label className="serp-questions__paste">
        Paste keywords
        <textarea rows={7} value={keywords} onChange={(event) => onKeywords(event.target.value)} />
      </label>
      <ul className="serp-questions__clusters" aria-label="Keyword clusters">
        {clusters.map((cluster, index) => (
          <li key={`${cluster.name}-${index}`}>
            <strong>{cluster.name}</strong>
            <span>{cluster.keywords.join(" · ")}</span>
            <span className="research-badge">{cluster.keywords.length}</span>
          </li>
        ))}
      </ul>
    </section>
  );
}
