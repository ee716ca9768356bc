// The help dialog of the ranking report: what the segments, the CTR gap, the GA4 values and the
// score mean, and how to work through the list.
import { X } from "lucide-react";
import { useId, useRef } from "react";
import { useDialogFocus } from "../../lib/kit/useDialogFocus";

const kCards: [string, string][] = [
  ["Positions 4–10", "Pages already visible on page one. Improve titles, descriptions and intent coverage to increase CTR and defend rankings."],
  ["Positions 11–20", "Primary quick wins. Improve content completeness, internal links and evidence so the page can move onto page one."],
  ["Positions 21–50", "Pages needing larger changes. Verify intent match before investing in a substantial rewrite or new supporting content."],
  ["CTR gap", "The difference between observed CTR and the benchmark expected for the current position. A larger gap suggests a weak search snippet or mismatched promise."],
  ["GA4 metrics", "Sessions, engaged sessions and conversions show whether the landing page creates value after the click. Empty values mean GA4 is not connected or has no matching path."],
  ["Score", "A 0–100 prioritization based on impressions, ranking position, CTR opportunity and conversions. It orders work; it does not predict a guaranteed ranking increase."],
];

export function ResearchHelpDialog({ onClose }: { onClose: () => void }) {
  const titleId = useId();
  const ref = useRef<HTMLDivElement>(null);
  useDialogFocus(ref, onClose);
  return (
    <div
      className="modal-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div ref={ref} tabIndex={-1} role="dialog" aria-modal="true" aria-labelledby={titleId} className="research-help">
        <div className="research-help__head">
          <div>
            <div className="eyebrow">REPORT HELP</div>
            <h2 id={titleId}>GSC + GA4 ranking opportunities</h2>
          </div>
          <button type="button" className="icon-button" aria-label="Close help" onClick={onClose}>
            <X size={16} aria-hidden />
          </button>
        </div>
        <p>
          This report combines verified Google Search Console query data with landing-page engagement and conversion data from GA4. It helps
          identify pages that already have search demand but can gain more traffic or business value.
        </p>
        <div className="research-help__cards">
          {kCards.map(([title, text]) => (
            <div key={title} className="research-help__card">
              <strong>{title}</strong>
              <p>{text}</p>
            </div>
          ))}
        </div>
        <h3>How to use it</h3>
        <ol>
          <li>Connect and select a Search Console property in Settings, then optionally connect GA4.</li>
          <li>
            Click <strong>Load Google data</strong> to refresh the 90-day evidence window.
          </li>
          <li>Start with high-score rows in positions 4–20 and open the listed landing page.</li>
          <li>Apply the recommended action, record the release date and compare GSC/GA4 results after enough data accumulates.</li>
        </ol>
        <p className="research-help__note">
          <strong>Important:</strong> Search Console positions are averages across devices, locations and dates. Correlation after a change does
          not prove causation.
        </p>
      </div>
    </div>
  );
}
