// The AI Analysis view's two dialogs: an item's fix instructions, and the live re-check of its URLs.
import { ExternalLink } from "lucide-react";
import { ExportDropdown, type ExportFormat } from "../lib/kit/ExportDropdown";
import { SmallModal } from "../lib/kit/SmallModal";
import { fixExample, type BacklogItem } from "./backlog";
import type { RetestResult } from "./retest";

const classOf = (item: BacklogItem) => item.issueClass || "SEO";
const nameOf = (item: BacklogItem) => item.issueType || item.title;

export function FixInstructionsDialog({
  item,
  onClose,
  onExport,
  onOpenPages,
}: {
  item: BacklogItem;
  onClose: () => void;
  onExport: (format: ExportFormat) => void;
  onOpenPages: () => void;
}) {
  return (
    <SmallModal title={nameOf(item)} onClose={onClose} className="AnalysisDialog">
      <p className="AnalysisDialog__kicker">FIX EXAMPLE · {classOf(item)}</p>
      <p className="AnalysisDialog__lead">{item.count} affected pages</p>
      <div className="AnalysisDialog__figures">
        <div>
          <span>Affected pages</span>
          <strong>{item.count}</strong>
        </div>
        <div>
          <span>Impact</span>
          <strong>{item.impact}</strong>
        </div>
        <div>
          <span>Fix type</span>
          <strong>{item.fixability || "Assisted"}</strong>
        </div>
      </div>
      <h3 className="AnalysisDialog__heading">Example implementation</h3>
      <pre className="AnalysisDialog__code">{fixExample(item)}</pre>
      <p className="AnalysisDialog__note">
        Validate: apply the change to a representative affected URL, re-run the crawl, and confirm the issue disappears before
        rolling it out broadly.
      </p>
      <div className="AnalysisDialog__actions">
        <ExportDropdown label="Export guide" onExport={onExport} />
        <button type="button" className="primary-button" onClick={onOpenPages}>
          <ExternalLink size={14} aria-hidden />
          Open affected pages
        </button>
      </div>
    </SmallModal>
  );
}

export interface RetestState {
  item: BacklogItem;
  total: number;
  results: RetestResult[];
  running: boolean;
  stopped: boolean;
}

export function RetestDialog({ state, onClose, onRunAgain }: { state: RetestState; onClose: () => void; onRunAgain: () => void }) {
  const { item, total, results, running, stopped } = state;
  const count = (status: RetestResult["status"]) => results.filter((result) => result.status === status).length;
  const checked = results.length;
  // While the URLs are being checked the dialog stays open.
  const close = running ? () => undefined : onClose;
  return (
    <SmallModal title={nameOf(item)} onClose={close} className="AnalysisDialog AnalysisDialog--retest">
      <p className="AnalysisDialog__kicker">LIVE URL RETEST · {classOf(item)}</p>
      <p className="AnalysisDialog__lead">Fresh crawl verification for {total} affected URLs.</p>
      <div className="AnalysisDialog__figures">
        <div>
          <span>Fixed</span>
          <strong>{count("Fixed")}</strong>
        </div>
        <div>
          <span>Still detected</span>
          <strong>{count("Still detected")}</strong>
        </div>
        <div>
          <span>Check failed</span>
          <strong>{count("Check failed")}</strong>
        </div>
      </div>
      {stopped ? (
        <div className="AnalysisDialog__failure" role="alert">
          <strong>Not fixed globally</strong>
          <span>Recheck stopped after the first URL where the issue is still detected.</span>
        </div>
      ) : null}
      {running ? (
        <div className="AnalysisDialog__progress" role="status">
          <progress max={Math.max(total, 1)} value={checked} aria-label="Recheck progress" />
          <span>
            Checking {checked} of {total}…
          </span>
          {checked === 0 ? <span className="AnalysisDialog__note">Checking URLs one by one until the first confirmed failure…</span> : null}
        </div>
      ) : null}
      <ul className="AnalysisDialog__results" aria-label="Recheck results">
        {results.map((result) => (
          <li key={result.url} className={`AnalysisDialog__result AnalysisDialog__result--${result.status.replace(/\s+/g, "-").toLowerCase()}`}>
            <strong>{result.status}</strong>
            <span className="AnalysisDialog__url">{result.url}</span>
            <span className="AnalysisDialog__evidence">
              {result.httpStatus !== undefined ? `HTTP ${result.httpStatus} · ` : ""}
              {result.evidence}
            </span>
          </li>
        ))}
      </ul>
      {running ? null : (
        <div className="AnalysisDialog__actions">
          <button type="button" className="secondary-button" onClick={onClose}>
            Close
          </button>
          <button type="button" className="primary-button" onClick={onRunAgain}>
            Run again
          </button>
        </div>
      )}
    </SmallModal>
  );
}
