// The Requirements view: the newest crawl of the selected project checked against twelve
// search-eligibility and quality requirements, with the crawler access its robots.txt grants.
// Failures and blocked crawlers are synced as "Requirements" findings.
import { CheckCircle2, ExternalLink, RefreshCw, XCircle } from "lucide-react";
import { useState } from "react";
import { showNotice } from "../lib/cloud";
import { PageHeader } from "../lib/kit/PageHeader";
import { messageOf } from "../lib/loadable";
import { openExternalUrl } from "./requirementsApi";
import {
  blockedCrawlers,
  failedChecks,
  indexNowSentence,
  joinRequirements,
  kUrlPageSize,
  passedPercent,
  severityLabel,
  sitemapSentence,
  type IndexerAccess,
  type JoinedRequirement,
} from "./requirementsLogic";
import { useRequirements } from "./useRequirements";

const openLink = (url: string) => {
  openExternalUrl(url).catch((error: unknown) => showNotice(messageOf(error), "error"));
};

export function RequirementsView() {
  const { state, recheck } = useRequirements();
  const { project, summary, access } = state;
  const value = summary.status === "ready" ? summary.value : { urlCount: 0, results: [] };
  const joined = joinRequirements(value);
  const accessValue = access.status === "ready" ? access.value : null;

  return (
    <section className="workspace-page RequirementsView">
      <PageHeader
        kicker="SEARCH ELIGIBILITY & QUALITY"
        title="Requirements Engine"
        description="Google, Bing and AI crawler access checks backed by crawl evidence."
        action={
          <button type="button" className="secondary-button" onClick={recheck}>
            <RefreshCw size={15} aria-hidden />
            Recheck
          </button>
        }
      />
      <div className="workspace-page__body">
        <div className="RequirementsView__tiles">
          <Tile value={`${passedPercent(value, joined)}%`} label="URL checks passed" />
          <Tile value={String(failedChecks(joined))} label="failed checks" />
          <Tile value={String(blockedCrawlers(accessValue).length)} label="blocked search/AI bots" />
        </div>
        {accessValue ? <AccessPanel access={accessValue} /> : null}
        <section className="panel RequirementsView__list" aria-label="Requirements">
          {project.status === "loading" || summary.status === "loading" ? (
            <p className="empty-state">Analyzing…</p>
          ) : project.status === "ready" && project.value === null ? (
            <p className="empty-state">Select a project first.</p>
          ) : summary.status === "failed" ? (
            <p className="form-error" role="alert">
              {summary.message}
            </p>
          ) : value.urlCount <= 0 ? (
            <p className="empty-state">Run a crawl first.</p>
          ) : (
            <RequirementList joined={joined} />
          )}
        </section>
      </div>
    </section>
  );
}

function Tile({ value, label }: { value: string; label: string }) {
  return (
    <div className="panel RequirementsView__tile" role="group" aria-label={label}>
      <strong className="RequirementsView__tile-value">{value}</strong>
      <span className="RequirementsView__tile-label">{label}</span>
    </div>
  );
}

function AccessPanel({ access }: { access: IndexerAccess }) {
  return (
    <section className="panel RequirementsView__access" aria-labelledby="requirements-access-heading">
      <div className="panel-heading">
        <h2 id="requirements-access-heading">Indexer access</h2>
        <span className="RequirementsView__robots">
          {access.robotsUrl} · HTTP {access.robotsStatus}
        </span>
      </div>
      <ul className="RequirementsView__bots" aria-label="Crawler access">
        {Object.entries(access.botAccess ?? {}).map(([name, allowed]) => (
          <li key={name} className={`RequirementsView__bot RequirementsView__bot--${allowed ? "allowed" : "blocked"}`}>
            {allowed ? <CheckCircle2 size={14} aria-hidden /> : <XCircle size={14} aria-hidden />}
            <span>{name}</span>
            <span className="RequirementsView__bot-state">{allowed ? "Allowed" : "Blocked"}</span>
          </li>
        ))}
      </ul>
      <p className="RequirementsView__note">
        {sitemapSentence(access)} {indexNowSentence(access)}
      </p>
    </section>
  );
}

function RequirementList({ joined }: { joined: JoinedRequirement[] }) {
  const [open, setOpen] = useState<string | null>(null);
  const [shown, setShown] = useState<Record<string, number>>({});
  return (
    <ul className="RequirementsView__rules">
      {joined.map(({ rule, urls }) => {
        const isOpen = open === rule.name;
        const count = Math.min(urls.length, shown[rule.name] ?? kUrlPageSize);
        return (
          <li key={rule.name} className="RequirementsView__rule" aria-label={rule.name}>
            <div className="RequirementsView__rule-main">
              <span className={`severity-badge ${rule.severity === "Opportunity" ? "low" : rule.severity.toLowerCase()}`}>
                {severityLabel(rule.severity)}
              </span>
              <div className="RequirementsView__rule-text">
                <h3>{rule.name}</h3>
                <p>{rule.why}</p>
                <p className="RequirementsView__fix">{rule.fix}</p>
              </div>
              <div className="RequirementsView__rule-actions">
                {urls.length === 0 ? (
                  <span className="RequirementsView__passed">
                    <CheckCircle2 size={14} aria-hidden />
                    Passed
                  </span>
                ) : (
                  <button
                    type="button"
                    className="secondary-button RequirementsView__affected"
                    aria-expanded={isOpen}
                    onClick={() => setOpen(isOpen ? null : rule.name)}
                  >
                    {urls.length} affected
                  </button>
                )}
                <button type="button" className="secondary-button" onClick={() => openLink(rule.source)}>
                  <ExternalLink size={14} aria-hidden />
                  Official guidance
                </button>
              </div>
            </div>
            {isOpen ? (
              <div className="RequirementsView__urls" role="region" aria-label={`Affected URLs: ${rule.name}`}>
                <h4>Affected URLs</h4>
                <p>
                  Showing {count} of {urls.length}
                </p>
                <ol>
                  {urls.slice(0, count).map((url) => (
                    <li key={url}>
                      <a
                        href={url}
                        onClick={(event) => {
                          event.preventDefault();
                          openLink(url);
                        }}
                      >
                        {url}
                      </a>
                    </li>
                  ))}
                </ol>
                {count < urls.length ? (
                  <button
                    type="button"
                    className="secondary-button"
                    onClick={() => setShown((current) => ({ ...current, [rule.name]: count + kUrlPageSize }))}
                  >
                    Show 50 more
                  </button>
                ) : null}
              </div>
            ) : null}
          </li>
        );
      })}
    </ul>
  );
}
