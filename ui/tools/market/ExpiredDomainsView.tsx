// The Expired Domains view: a list of expired-domain candidates from the public list the cloud
// service pages through and from pasted marketplace exports, ranked for a target website by
// topic, backlink signals, age and spam risk. Everything lives in local storage, so the view
// works without a project; the selected project only supplies the first target website.
import { AlertTriangle, ExternalLink, Import, RefreshCw } from "lucide-react";
import { useMemo, useState, type InputHTMLAttributes } from "react";
import { PageHeader } from "../../lib/kit/PageHeader";
import { SelectMenu, type SelectMenuProps } from "../../lib/kit/SelectMenu";
import { DataTable, type TableColumn } from "../../lib/kit/Table";
import { EXPIRED_DOMAIN_TOPICS, type ScoredExpiredDomain } from "./expiredDomains";
import {
  decisionClass,
  evidenceText,
  figureText,
  filterCandidates,
  filtersAreDefault,
  kDefaultFilters,
  kDomainExtensions,
  searchTextOf,
  verifyLink,
  type CandidateFilters,
  type DecisionFilter,
  type ScoreFilter,
} from "./expiredDomainList";
import { kDomainMarketName, kDomainMarketSearchUrl } from "./expiredDomainsApi";
import { useExpiredDomains } from "./useExpiredDomains";
import "./expiredDomains.css";

const kTopicOptions = EXPIRED_DOMAIN_TOPICS.map((topic) => ({ value: topic.id, label: topic.label }));
const kExtensionOptions = [
  { value: "all", label: "All extensions" },
  ...kDomainExtensions.map((tld) => ({ value: tld, label: `.${tld}` })),
];
const kDecisionButtons: { value: DecisionFilter; label: string }[] = [
  { value: "all", label: "All" },
  { value: "Buy candidate", label: "Buy" },
  { value: "Review", label: "Review" },
  { value: "Reject", label: "Reject" },
  { value: "Hard reject", label: "Hard reject" },
];
const kScoreOptions: { value: ScoreFilter; label: string }[] = [
  { value: "all", label: "All scores" },
  { value: "75", label: "Score 75+" },
  { value: "50", label: "Score 50+" },
  { value: "below50", label: "Score below 50" },
];
const kDpOptions = [
  { value: "0", label: "Any DP" },
  { value: "15", label: "DP 15+" },
  { value: "30", label: "DP 30+" },
  { value: "100", label: "DP 100+" },
  { value: "250", label: "DP 250+" },
];
const kImportPlaceholder =
  "Domain\tBL\tDP\tABY\tACR\tStatus\tQuality_Links\tTopic_Changes\tHistory_Clean\tReferring_Domains\n" +
  "broadbandexample.net\t120\t45\t2011\t80\tavailable\t3\t0\ttrue\tcs.stateuniversity.edu|fcc.gov|ietf.org";

function VerifyCell({ domain }: { domain: string }) {
  const link = verifyLink(kDomainMarketSearchUrl, domain);
  if (!link) return <span className="ExpiredDomains__muted">{"\u2014"}</span>;
  return (
    <a className="ExpiredDomains__verify" href={link} target="_blank" rel="noreferrer noopener" aria-label={`Verify ${domain}`}>
      Verify
      <ExternalLink size={12} aria-hidden />
    </a>
  );
}

export const EXPIRED_DOMAIN_COLUMNS: TableColumn<ScoredExpiredDomain>[] = [
  { id: "domain", label: "Domain", width: "16%", sortValue: (c) => c.domain, className: "ExpiredDomains__domain", render: (c) => c.domain },
  { id: "score", label: "Score", width: "7%", sortValue: (c) => c.score, render: (c) => <strong>{`${c.score}/100`}</strong> },
  { id: "dp", label: "DP", width: "6%", sortValue: (c) => c.dp ?? 0, render: (c) => figureText(c.dp) },
  { id: "bl", label: "BL", width: "6%", sortValue: (c) => c.bl ?? 0, render: (c) => figureText(c.bl) },
  { id: "aby", label: "ABY", width: "7%", sortValue: (c) => c.aby ?? 0, render: (c) => figureText(c.aby) },
  { id: "acr", label: "ACR", width: "6%", sortValue: (c) => c.acr ?? 0, render: (c) => figureText(c.acr) },
  {
    id: "decision",
    label: "Decision",
    width: "11%",
    sortValue: (c) => c.decision,
    render: (c) => <span className={`ExpiredDomains__badge ${decisionClass(c.decision)}`}>{c.decision}</span>,
  },
  { id: "evidence", label: "Evidence & risk", width: "33%", className: "ExpiredDomains__evidence", render: evidenceText },
  { id: "check", label: "Check", width: "8%", render: (c) => <VerifyCell domain={c.domain} /> },
];

function InputField({ label, note, ...input }: { label: string; note?: string } & InputHTMLAttributes<HTMLInputElement>) {
  return (
    <label className="ExpiredDomains__field">
      <span className="field-label">{label}</span>
      <input {...input} />
      {note ? <small>{note}</small> : null}
    </label>
  );
}

function SelectField({ label, ...select }: { label: string } & Omit<SelectMenuProps, "ariaLabel">) {
  return (
    <div className="ExpiredDomains__field">
      <span className="field-label">{label}</span>
      <SelectMenu ariaLabel={label} {...select} />
    </div>
  );
}

function Figure({ label, value }: { label: string; value: number }) {
  return (
    <section className="panel ExpiredDomains__figure" aria-label={label}>
      <p>{label}</p>
      <strong>{value}</strong>
    </section>
  );
}

export function ExpiredDomainsView() {
  const { settings, setSetting, scored, lastSync, syncing, statusText, error, sync, importText } = useExpiredDomains();
  const [filters, setFilters] = useState<CandidateFilters>(kDefaultFilters);
  const [importOpen, setImportOpen] = useState(false);
  const [pasted, setPasted] = useState("");

  const shown = useMemo(() => filterCandidates(scored, filters), [scored, filters]);
  const byDecision = useMemo(() => {
    const counts = new Map<string, number>();
    for (const candidate of scored) counts.set(candidate.decision, (counts.get(candidate.decision) ?? 0) + 1);
    return counts;
  }, [scored]);
  const countOf = (value: DecisionFilter) => (value === "all" ? scored.length : byDecision.get(value) ?? 0);
  const lastSyncDate = lastSync ? new Date(lastSync) : null;

  const analyze = () => {
    if (importText(pasted)) {
      setPasted("");
      setImportOpen(false);
    }
  };

  const numberField = (label: string, name: "minDp" | "maxPages", min: number, max: number) => (
    <InputField
      label={label}
      type="number"
      min={min}
      max={max}
      value={settings[name]}
      onChange={(event) => setSetting(name, event.target.value)}
    />
  );

  const filterTrail = (
    <div className="ExpiredDomains__filters">
      <div className="ExpiredDomains__decisions" role="group" aria-label="Filter candidates by decision">
        {kDecisionButtons.map((button) => (
          <button
            key={button.value}
            type="button"
            className="ExpiredDomains__chip"
            aria-pressed={filters.decision === button.value}
            onClick={() => setFilters((current) => ({ ...current, decision: button.value }))}
          >
            {button.label}
            <span className="ExpiredDomains__chip-count">{countOf(button.value)}</span>
          </button>
        ))}
      </div>
      <div className="ExpiredDomains__more">
        <span className="ExpiredDomains__more-label">More filters</span>
        <SelectMenu
          ariaLabel="Filter candidates by score"
          value={filters.score}
          options={kScoreOptions}
          onChange={(value) => setFilters((current) => ({ ...current, score: value as ScoreFilter }))}
        />
        <SelectMenu
          ariaLabel="Minimum domain pop"
          value={filters.minDp}
          options={kDpOptions}
          onChange={(value) => setFilters((current) => ({ ...current, minDp: value }))}
        />
        {!filtersAreDefault(filters) && (
          <button type="button" className="text-button" onClick={() => setFilters(kDefaultFilters)}>
            Clear filters
          </button>
        )}
      </div>
    </div>
  );

  return (
    <section className="workspace-page ExpiredDomains">
      <PageHeader
        kicker="DOMAIN OPPORTUNITY MONITOR"
        title="Expired Domains"
        description="Track expired domains and rank candidates by selected topic, backlink signals, age and spam risk."
        action={
          <div className="form-actions">
            <button type="button" className="secondary-button" aria-expanded={importOpen} onClick={() => setImportOpen((open) => !open)}>
              <Import size={14} aria-hidden />
              Import export
            </button>
            <button type="button" className="primary-button" disabled={syncing} onClick={() => void sync()}>
              <RefreshCw size={14} aria-hidden className={syncing ? "button-spinner" : undefined} />
              {syncing ? "Syncing\u2026" : "Sync public list"}
            </button>
          </div>
        }
      />
      <div className="workspace-page__body">
        {error && (
          <div className="ExpiredDomains__error" role="alert">
            <AlertTriangle size={16} aria-hidden />
            <span>{error}</span>
          </div>
        )}

        <div className="panel ExpiredDomains__settings">
          <div className="ExpiredDomains__fields">
            <InputField
              label="Target website"
              note="Candidate relevance is scored against this website."
              type="text"
              value={settings.target}
              onChange={(event) => setSetting("target", event.target.value)}
            />
            <SelectField label="Topic category" value={settings.category} options={kTopicOptions} onChange={(value) => setSetting("category", value)} />
            <InputField
              label="Custom topic keywords"
              type="text"
              placeholder="university, broadband, FCC"
              value={settings.keywords}
              onChange={(event) => setSetting("keywords", event.target.value)}
            />
            <SelectField label="Domain extensions" value={settings.tld} options={kExtensionOptions} onChange={(value) => setSetting("tld", value)} />
            {numberField("Pagination stop DP", "minDp", 0, 10000)}
            {numberField("Safety page limit", "maxPages", 1, 200)}
          </div>
          <div className="ExpiredDomains__notes">
            <section>
              <h3>Decision thresholds</h3>
              <p>Buy ≥75 + DP 30 + strong relevance + clean history · Review ≥50 + DP 15 or authority links</p>
              <small>
                No topical match caps the score at 49. Imported referring domains from .edu, .gov, universities and trusted technical
                organizations count as authority links.
              </small>
            </section>
            <section>
              <h3>Crawl status</h3>
              <p role="status">{syncing ? "Following Next Page links\u2026" : statusText || "Not crawled in this session"}</p>
              <small>
                {lastSyncDate && !Number.isNaN(lastSyncDate.getTime())
                  ? `Last sync: ${lastSyncDate.toLocaleString()}`
                  : "Crawler starts automatically when data is stale."}
              </small>
            </section>
          </div>
        </div>

        {importOpen && (
          <div className="panel ExpiredDomains__import">
            <h2>{`Import ${kDomainMarketName} export`}</h2>
            <p>Optional enrichment: Quality_Links, Topic_Changes, History_Clean and Referring_Domains separated with |.</p>
            <textarea aria-label="Pasted export" rows={6} placeholder={kImportPlaceholder} value={pasted} onChange={(event) => setPasted(event.target.value)} />
            <div className="form-actions">
              <button type="button" className="secondary-button" onClick={() => setImportOpen(false)}>
                Cancel
              </button>
              <button type="button" className="primary-button" onClick={analyze}>
                Analyze domains
              </button>
            </div>
          </div>
        )}

        <div className="ExpiredDomains__figures">
          <Figure label="Buy candidates" value={countOf("Buy candidate")} />
          <Figure label="Manual review" value={countOf("Review")} />
          <Figure label="Rejected" value={countOf("Reject") + countOf("Hard reject")} />
          <Figure label="Tracked domains" value={scored.length} />
        </div>

        <DataTable
          className="ExpiredDomains__table"
          title="Ranked candidates"
          subtitle={`${shown.length} of ${scored.length} candidates after table filters`}
          rows={shown}
          columns={EXPIRED_DOMAIN_COLUMNS}
          rowKey={(candidate) => candidate.domain}
          searchableText={searchTextOf}
          searchPlaceholder="Search domains, decisions or evidence…"
          pageSizes={[10, 25, 50, 100]}
          initialSort={{ id: "score", direction: "desc" }}
          empty="No candidates match this view. Change the filters, sync the public list or import an account export."
          filterTrail={filterTrail}
          minWidth={1100}
        />

        <p className="ExpiredDomains__note">
          A high score is a shortlist signal, not a purchase recommendation. Verify the best 10–20 backlinks, anchors, Wayback history,
          trademark exposure and current registration status before buying.
        </p>
      </div>
    </section>
  );
}
