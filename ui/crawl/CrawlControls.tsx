// The crawl controls: start URL, URL limit and settings of the next job, the job's buttons, and
// the progress of the project's job.
import { Pause, Play, Settings2, Square } from "lucide-react";
import { useId, useRef, useState } from "react";
import type { CrawlJobStatus, CrawlProgress } from "./api";
import { CrawlConfigPanel } from "./CrawlConfigPanel";
import {
  formatCount,
  formatElapsed,
  isActiveJob,
  limitNote,
  pagesPerSecond,
  progressPercent,
} from "./crawlLogic";
import { startUrlProblem, type CrawlForm } from "./crawlSettings";
import { useAction } from "./useAction";

export interface CrawlControlsProps {
  projectId: string;
  form: CrawlForm;
  onForm: (change: Partial<CrawlForm>) => void;
  job: CrawlJobStatus | null;
  progress: CrawlProgress | null;
  // The job poll's failure text, or empty.
  jobError: string;
  // When the job's crawl was stored (Unix seconds), when known.
  storedAt: number | null;
  onStart: () => Promise<void>;
  onControl: (action: "pause" | "resume" | "stop") => Promise<void>;
}

export function CrawlControls({ projectId, form, onForm, job, progress, jobError, storedAt, onStart, onControl }: CrawlControlsProps) {
  const [configOpen, setConfigOpen] = useState(false);
  const [urlError, setUrlError] = useState("");
  const action = useAction();
  const urlErrorId = useId();
  const active = isActiveJob(job);

  const start = () => {
    const problem = startUrlProblem(form.startUrl);
    setUrlError(problem);
    if (problem === "") action.run(onStart);
  };

  return (
    <section className="panel crawl-controls" aria-label="Crawl controls">
      <div className="crawl-controls__row">
        <label className="crawl-field crawl-field--url">
          <span className="crawl-field__label">Start URL</span>
          <input
            value={form.startUrl}
            placeholder="https://example.com/"
            aria-invalid={urlError !== "" ? true : undefined}
            aria-describedby={urlError !== "" ? urlErrorId : undefined}
            onChange={(e) => {
              onForm({ startUrl: e.target.value });
              setUrlError("");
            }}
            onKeyDown={(e) => {
              if (e.key === "Enter" && !action.busy && !active && form.startUrl.trim() !== "") start();
            }}
          />
          {urlError ? (
            <span id={urlErrorId} className="crawl-field__error" role="alert">
              {urlError}
            </span>
          ) : null}
        </label>
        <label className="crawl-field crawl-field--limit">
          <span className="crawl-field__label">URL limit</span>
          <input inputMode="numeric" value={form.limit} onChange={(e) => onForm({ limit: e.target.value.replace(/[^0-9]/g, "") })} />
        </label>
        <div className="crawl-controls__actions">
          <button
            type="button"
            className="primary-button"
            disabled={action.busy || active || form.startUrl.trim() === ""}
            onClick={start}
          >
            <Play size={15} aria-hidden />
            Start crawl
          </button>
          {job?.state === "paused" ? (
            <button type="button" className="secondary-button" disabled={action.busy} onClick={() => action.run(() => onControl("resume"))}>
              <Play size={15} aria-hidden />
              Resume
            </button>
          ) : (
            <button
              type="button"
              className="secondary-button"
              disabled={action.busy || job?.state !== "running"}
              onClick={() => action.run(() => onControl("pause"))}
            >
              <Pause size={15} aria-hidden />
              Pause
            </button>
          )}
          <button
            type="button"
            className="secondary-button danger"
            disabled={action.busy || !active}
            onClick={() => action.run(() => onControl("stop"))}
          >
            <Square size={15} aria-hidden />
            Stop
          </button>
          <button type="button" className="secondary-button" aria-expanded={configOpen} onClick={() => setConfigOpen((open) => !open)}>
            <Settings2 size={15} aria-hidden />
            Crawl settings
          </button>
        </div>
      </div>
      {action.error ? (
        <div className="form-error" role="alert">
          {action.error}
        </div>
      ) : null}
      {configOpen ? <CrawlConfigPanel
          projectId={projectId}
          startUrl={form.startUrl}
          config={form.config}
          onChange={(config) => onForm({ config })}
        /> : null}
      {jobError ? (
        <div className="form-error" role="alert">
          {jobError}
        </div>
      ) : null}
      {job ? <JobProgress job={job} progress={progress} storedAt={storedAt} /> : null}
    </section>
  );
}

// The end of a job this panel saw running, so that a job that ends while watched has an elapsed
// time even when it stored no crawl.
function useSeenEnd(job: CrawlJobStatus): number | null {
  const seen = useRef<{ jobId: string; active: boolean; endedAt: number | null }>({ jobId: "", active: false, endedAt: null });
  if (seen.current.jobId !== job.jobId) seen.current = { jobId: job.jobId, active: false, endedAt: null };
  if (isActiveJob(job)) seen.current.active = true;
  else if (seen.current.active && seen.current.endedAt === null) seen.current.endedAt = Date.now() / 1000;
  return seen.current.endedAt;
}

function JobProgress({ job, progress, storedAt }: { job: CrawlJobStatus; progress: CrawlProgress | null; storedAt: number | null }) {
  const seenEnd = useSeenEnd(job);
  const discovered = progress?.discoveredCount ?? 0;
  const queued = progress?.queuedCount ?? 0;
  const limit = progress?.limit ?? 0;
  const percent = progressPercent(job.state, job.urlCount, discovered, limit);
  const end = isActiveJob(job) ? Date.now() / 1000 : (storedAt ?? seenEnd);
  const elapsed = end !== null && job.startedAt > 0 ? Math.max(0, end - job.startedAt) : null;
  const note = limitNote(job.state, job.urlCount, queued, limit);
  return (
    <div className="crawl-progress" aria-label="Crawl progress">
      <div className="crawl-progress__head">
        <span className={`crawl-state crawl-state--${job.state}`} role="status">
          {`Crawl ${job.state}`}
        </span>
        <span className="crawl-progress__url">{job.startUrl}</span>
      </div>
      <div
        className={`crawl-progress__bar${job.state === "running" ? " active" : ""}`}
        role="progressbar"
        aria-label="Crawled share"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent}
      >
        <span className="crawl-progress__fill" style={{ width: `${percent}%` }} />
      </div>
      <dl className="crawl-progress__figures">
        <Figure label="Crawled" value={formatCount(job.urlCount)} />
        <Figure label="Discovered" value={formatCount(discovered)} />
        <Figure label="Queued" value={formatCount(queued)} />
        <Figure label="Limit" value={limit > 0 ? formatCount(limit) : "No limit"} />
        <Figure label="Elapsed" value={elapsed === null ? "—" : formatElapsed(elapsed)} />
        <Figure label="Pages per second" value={elapsed === null ? "—" : pagesPerSecond(job.urlCount, elapsed)} />
      </dl>
      {note ? (
        <p className="crawl-progress__note">
          {note}
        </p>
      ) : null}
      {job.error ? (
        <div className="form-error" role="alert">
          {job.error}
        </div>
      ) : null}
    </div>
  );
}

function Figure({ label, value }: { label: string; value: string }) {
  return (
    <div className="crawl-figure">
      <dt>{label}</dt>
      <dd>{value}</dd>
    </div>
  );
}
