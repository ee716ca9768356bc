// The SEO AI Autopilot view: the analyzer catalogue and setup of the recurring audit of the
// selected project, its on/off switch and cadence, the rank tracker, the optimisation queue behind
// a human approval gate, and the reports of past runs. The audit itself runs in the scheduled-task
// runner; a report's HTML is only searched for its data block and exported, never drawn.
import {
  AlertTriangle,
  CalendarClock,
  Check,
  CheckCircle2,
  ChevronRight,
  Clock,
  FileText,
  Power,
  ShieldCheck,
} from "lucide-react";
import { PageHeader } from "../../lib/kit/PageHeader";
import { SelectMenu } from "../../lib/kit/SelectMenu";
import { RankTrackerPanel } from "../rank/RankTrackerPanel";
import {
  analysedUrlCount,
  ANALYZER_TABS,
  AUTOPILOT_ANALYZERS,
  availableSources,
  CADENCES,
  capitalised,
  estimatedMinutes,
  EVIDENCE_LIMITS,
  evidenceView,
  isRunReport,
  kQueueShown,
  measureDue,
  pendingCount,
  queueLine,
  REPORT_GOALS,
  runLabel,
  sourceCoverage,
  sourcePending,
  statusTone,
  type AnalyzerId,
  type AutopilotRecommendation,
  type Cadence,
} from "./autopilotView";
import { useAutopilot } from "./useAutopilot";
import "./autopilot.css";

const localDate = (text: string | undefined) => (text ? new Date(text).toLocaleDateString() : "");
const localTime = (text: string | undefined) => (text ? new Date(text).toLocaleString() : "");

export interface AutopilotViewProps {
  navigate: (view: string) => void;
}

export function AutopilotView({ navigate }: AutopilotViewProps) {
  const state = useAutopilot(navigate);
  const { values, update, schedules, busy, projectId } = state;
  const on = schedules.length > 0;
  const nextRun = localTime(schedules[0]?.nextRun);
  const cadence = (schedules[0]?.cadence as Cadence | undefined) ?? values.cadence;
  const minutes = estimatedMinutes(values.analyzers);
  const tabAnalyzers = AUTOPILOT_ANALYZERS.filter((analyzer) => analyzer.categories.includes(values.category as never));
  const toggleAnalyzer = (id: AnalyzerId) =>
    update({ analyzers: values.analyzers.includes(id) ? values.analyzers.filter((other) => other !== id) : [...values.analyzers, id] });
  const runs = state.reports.filter((report) => isRunReport(report.name));

  return (
    <div className="workspace-page Autopilot">
      <PageHeader
        kicker="CONTROLLED SEO AUTOMATION"
        title="SEO AI Autopilot"
        description="Correlate verified site evidence into a prioritized growth plan without inventing rankings or outcomes."
        action={
          <>
            <button type="button" className="secondary-button" onClick={() => state.setPastOpen(!state.pastOpen)}>
              <FileText size={15} aria-hidden /> Past reports
            </button>
            <button
              type="button"
              role="switch"
              aria-checked={on}
              className={`secondary-button Autopilot__switch${on ? " Autopilot__switch--on" : ""}`}
              disabled={!projectId || busy}
              onClick={() => void state.toggle()}
            >
              <Power size={15} aria-hidden /> {busy ? "Saving…" : on ? "Autopilot on" : "Autopilot off"}
            </button>
          </>
        }
      />
      {state.message ? (
        <p className="Autopilot__message" role="status">
          {state.message}
        </p>
      ) : null}

      {state.pastOpen ? (
        <section className="panel Autopilot__past" aria-label="Past Autopilot reports">
          <h2>Past Autopilot reports</h2>
          {state.reports.length === 0 ? <p className="Autopilot__muted">No Autopilot reports yet.</p> : null}
          {state.reports.map((report) => (
            <button type="button" key={String(report.id)} className="Autopilot__past-item" onClick={() => state.openReport(report)}>
              <span>
                <strong>{report.name}</strong>
                <small>{localTime(report.createdAt)}</small>
              </span>
              <ChevronRight size={15} aria-hidden />
            </button>
          ))}
        </section>
      ) : null}

      <div className="Autopilot__figures">
        <div className="panel">
          <strong>{AUTOPILOT_ANALYZERS.length}</strong> analyzers available
        </div>
        <div className="panel">
          Estimated time{" "}
          <strong>
            {minutes}–{minutes + 4} min
          </strong>
        </div>
        <div className="panel">
          Last run <strong>{state.reports[0] ? localDate(state.reports[0].createdAt) : "Never"}</strong>
        </div>
      </div>

      <div className="Autopilot__setup-grid">
        <section className="panel" aria-labelledby="autopilot-analyzers">
          <div className="panel-heading">
            <h2 id="autopilot-analyzers">Choose analyzers</h2>
            <span className="success-pill">{values.analyzers.length} selected</span>
          </div>
          <div className="segmented Autopilot__tabs" role="tablist" aria-label="Analyzer categories">
            {ANALYZER_TABS.map((tab) => (
              <button
                type="button"
                role="tab"
                key={tab.id}
                aria-selected={values.category === tab.id}
                className={values.category === tab.id ? "active" : ""}
                onClick={() => update({ category: tab.id })}
              >
                {tab.label}
              </button>
            ))}
          </div>
          <div className="Autopilot__analyzers">
            {tabAnalyzers.map((analyzer) => {
              const selected = values.analyzers.includes(analyzer.id);
              return (
                <button
                  type="button"
                  key={analyzer.id}
                  aria-pressed={selected}
                  className={`Autopilot__analyzer${selected ? " Autopilot__analyzer--selected" : ""}`}
                  onClick={() => toggleAnalyzer(analyzer.id)}
                >
                  <span className="Autopilot__tick" aria-hidden>
                    {selected ? <Check size={13} /> : null}
                  </span>
                  <ShieldCheck size={18} aria-hidden />
                  <strong>{analyzer.name}</strong>
                  <span>{analyzer.description}</span>
                  <small>
                    {analyzer.source}
                    {sourcePending(analyzer.id, state.gscRows.length) ? " · source pending" : ""} <Clock size={11} aria-hidden />{" "}
                    {analyzer.minutes} min
                  </small>
                </button>
              );
            })}
          </div>
        </section>

        <section className="panel Autopilot__setup" aria-labelledby="autopilot-setup">
          <h2 id="autopilot-setup">Automation setup</h2>
          <div className="Autopilot__field">
            <span>Scope</span>
            <Segmented
              label="Scope"
              value={values.scope}
              choices={[
                ["site", "Entire crawl"],
                ["urls", "Selected URLs"],
              ]}
              onChange={(scope) => update({ scope })}
            />
            {values.scope === "urls" ? (
              <textarea
                aria-label="Selected URLs"
                placeholder="One exact URL per line"
                value={values.selectedUrls}
                onChange={(event) => update({ selectedUrls: event.target.value })}
              />
            ) : null}
          </div>
          <label className="Autopilot__field">
            <span>Crawl evidence limit</span>
            <SelectMenu
              ariaLabel="Crawl evidence limit"
              value={values.limit}
              onChange={(limit) => update({ limit })}
              options={EVIDENCE_LIMITS.map((limit) => ({ value: limit, label: `Up to ${Number(limit).toLocaleString()} URLs` }))}
            />
          </label>
          <label className="Autopilot__field">
            <span>Report goal</span>
            <SelectMenu
              ariaLabel="Report goal"
              value={values.goal}
              onChange={(goal) => update({ goal })}
              options={REPORT_GOALS.map((goal) => ({ value: goal, label: goal }))}
            />
          </label>
          <div className="Autopilot__field">
            <span>Device context</span>
            <Segmented
              label="Device context"
              value={values.device}
              choices={[
                ["mobile", "Mobile"],
                ["desktop", "Desktop"],
              ]}
              onChange={(device) => update({ device })}
            />
          </div>
          <label className="Autopilot__check">
            <input type="checkbox" checked={values.briefs} onChange={(event) => update({ briefs: event.target.checked })} />
            Include implementation briefs
          </label>
          <div className={`Autopilot__schedule${on ? " Autopilot__schedule--enabled" : ""}`}>
            <div>
              <strong>Audit schedule</strong>
              <small>fresh audit and report in the background</small>
            </div>
            <SelectMenu
              ariaLabel="Autopilot schedule"
              value={cadence}
              onChange={(next) => void state.changeCadence(next as Cadence)}
              options={CADENCES}
            />
            <small>{on ? `Next run: ${nextRun}` : "Choose the cadence, then enable Autopilot above."}</small>
          </div>
          <p className="Autopilot__muted">
            Sources available: {availableSources(state.crawlRows.length, state.gscRows)}. Missing sources remain explicitly unavailable.
          </p>
        </section>
      </div>

      <section className={`panel Autopilot__status${on ? " Autopilot__status--on" : ""}`} aria-label="Schedule status">
        <CalendarClock size={20} aria-hidden />
        <div>
          <strong>{on ? "Autopilot is enabled" : "Autopilot is paused"}</strong>
          <p>{on ? `The next audit will start automatically ${nextRun}.` : "No automatic audits will run until Autopilot is enabled."}</p>
        </div>
        <span className="success-pill">{on ? cadence : "OFF"}</span>
      </section>

      <RankTrackerPanel defaultDomain={state.project?.domain ?? ""} />

      <Queue state={state} />

      {state.findings !== null ? <ActionPlan state={state} /> : null}

      {state.findings === null && !busy ? (
        <section className="panel" aria-labelledby="autopilot-runs">
          <div className="panel-heading">
            <div>
              <div className="section-kicker">CRON HISTORY</div>
              <h2 id="autopilot-runs">Autopilot runs</h2>
              <p className="Autopilot__muted">Completed scheduled audits and downloadable evidence reports.</p>
            </div>
            <span className="success-pill">{runs.length} runs</span>
          </div>
          {runs.length === 0 ? (
            <div className="empty-state Autopilot__empty">
              <strong>No scheduled runs yet</strong>
              <p>
                {on
                  ? `The first report will appear after the next run ${nextRun}.`
                  : "Enable Autopilot and choose a schedule to generate recurring reports."}
              </p>
            </div>
          ) : (
            <ul className="Autopilot__runs" aria-label="Autopilot runs">
              {runs.map((report, index) => (
                <li key={String(report.id)}>
                  <CheckCircle2 size={16} aria-hidden />
                  <div>
                    <strong>{runLabel(String(report.name ?? ""), index)}</strong>
                    <small>{localTime(report.createdAt)} · completed by scheduler</small>
                  </div>
                  <span className="Autopilot__badge Autopilot__badge--good">Complete</span>
                  <button type="button" className="secondary-button" onClick={() => void state.exportReport(report)}>
                    Export report
                  </button>
                </li>
              ))}
            </ul>
          )}
        </section>
      ) : null}
    </div>
  );
}

type AutopilotState = ReturnType<typeof useAutopilot>;

function Segmented<T extends string>({
  label,
  value,
  choices,
  onChange,
}: {
  label: string;
  value: T;
  choices: [T, string][];
  onChange: (value: T) => void;
}) {
  return (
    <div className="segmented" role="group" aria-label={label}>
      {choices.map(([choice, text]) => (
        <button
          type="button"
          key={choice}
          aria-pressed={value === choice}
          className={value === choice ? "active" : ""}
          onClick={() => onChange(choice)}
        >
          {text}
        </button>
      ))}
    </div>
  );
}

function Queue({ state }: { state: AutopilotState }) {
  const now = Date.now();
  const shown = state.entries.slice(0, kQueueShown);
  return (
    <section className="panel" aria-labelledby="autopilot-queue">
      <div className="panel-heading">
        <div>
          <div className="section-kicker">HUMAN APPROVAL GATE</div>
          <h2 id="autopilot-queue">Optimization queue</h2>
          <p className="Autopilot__muted">
            Verified GSC positions 5–30 correlated with the latest local crawl. Nothing is published automatically.
          </p>
        </div>
        <span className="success-pill">{pendingCount(state.entries)} pending</span>
      </div>
      {shown.length === 0 ? (
        <div className="empty-state Autopilot__empty">
          <strong>No optimization recommendations yet</strong>
          <p>Connect Search Console, keep a local crawl, then run Autopilot. Only observed queries in positions 5–30 are considered.</p>
        </div>
      ) : (
        <ul className="Autopilot__queue" aria-label="Optimization queue">
          {shown.map((entry) => (
            <QueueEntry key={String(entry.id)} entry={entry} state={state} now={now} />
          ))}
        </ul>
      )}
    </section>
  );
}

function QueueEntry({ entry, state, now }: { entry: AutopilotRecommendation; state: AutopilotState; now: number }) {
  const { busy } = state;
  return (
    <li className="Autopilot__entry">
      <div className="Autopilot__entry-head">
        <span>
          <strong>{entry.kind}</strong> {entry.family}
        </span>
        <span className={`Autopilot__badge Autopilot__badge--${statusTone(entry.status)}`}>{capitalised(entry.status)}</span>
      </div>
      <h3>{entry.title}</h3>
      <p>{entry.rationale}</p>
      <small>{queueLine(entry)}</small>
      <details>
        <summary>Evidence and draft</summary>
        <ul>
          {(entry.evidence ?? []).map((line, i) => (
            <li key={i}>{line}</li>
          ))}
        </ul>
        <code>{entry.targetUrl || entry.proposedUrl}</code>
      </details>
      {entry.followUpAt ? <small>Measure from {localDate(entry.followUpAt)}</small> : null}
      <div className="Autopilot__actions">
        {entry.status === "pending" ? (
          <>
            <button type="button" className="secondary-button danger" disabled={busy} onClick={() => void state.review(entry, false)}>
              Reject
            </button>
            <button type="button" className="primary-button" disabled={busy} onClick={() => void state.review(entry, true)}>
              Approve
            </button>
          </>
        ) : null}
        {entry.status === "approved" ? (
          <>
            <button type="button" className="secondary-button" onClick={state.reviewDraft}>
              Review draft
            </button>
            <button type="button" className="primary-button" disabled={busy} onClick={() => void state.publish(entry)}>
              Publish as draft
            </button>
          </>
        ) : null}
        {measureDue(entry, now) ? (
          <button type="button" className="primary-button" disabled={busy} onClick={() => void state.measure(entry)}>
            Measure outcome
          </button>
        ) : null}
      </div>
    </li>
  );
}

function ActionPlan({ state }: { state: AutopilotState }) {
  const findings = state.findings ?? [];
  const { values } = state;
  const count = analysedUrlCount(state.crawlRows, values.limit, values.scope, values.selectedUrls);
  const coverage = sourceCoverage(state.crawlRows.length > 0, state.gscRows.length > 0);
  return (
    <section className="panel" aria-labelledby="autopilot-plan">
      <div className="section-kicker">PRIORITIZED ACTION PLAN</div>
      <h2 id="autopilot-plan">{findings.length} evidence-backed action groups</h2>
      <p className="Autopilot__muted">
        {count} URLs analyzed · {coverage}% source coverage · goal: {values.goal} · {values.device}
      </p>
      <ol className="Autopilot__plan">
        {findings.map((finding, index) => {
          const impact = String(finding.impact ?? "");
          const urgent = impact === "Critical" || impact === "High";
          return (
            <li key={String(finding.id ?? index)} className={`Autopilot__finding Autopilot__finding--${impact.toLowerCase()}`}>
              <span className="Autopilot__rank">{index + 1}</span>
              {urgent ? <AlertTriangle size={16} aria-hidden /> : <FileText size={16} aria-hidden />}
              <div>
                <strong>{finding.title}</strong>
                <p>{finding.detail}</p>
                <small>
                  {finding.analyzer} · {(finding.urls ?? []).length} URLs · {finding.confidence} confidence · {finding.effort} effort · priority{" "}
                  {finding.priority}
                </small>
                <details>
                  <summary>View evidence</summary>
                  <ul>
                    {(finding.evidence ?? []).map((line, i) => (
                      <li key={i}>{line}</li>
                    ))}
                  </ul>
                  {(finding.urls ?? []).slice(0, 30).map((url) => (
                    <code key={url}>{url}</code>
                  ))}
                </details>
                {values.briefs ? (
                  <p>
                    <strong>Implementation brief:</strong> validate a representative sample, implement at template level where
                    appropriate, crawl again, then measure Search Console changes after release.
                  </p>
                ) : null}
                <button type="button" className="secondary-button" onClick={() => state.openEvidence(evidenceView(finding))}>
                  Open evidence
                </button>
              </div>
            </li>
          );
        })}
      </ol>
    </section>
  );
}
