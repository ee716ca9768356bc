// The detail panel for one crawled URL: what the crawl stored next to a live fetch of the page
// (redirect chain, source and rendered HTML). Escape closes it; focus stays inside while it is
// open and goes back to the row that opened it.
import { ExternalLink, X } from "lucide-react";
import { useId, useRef, useState, type ReactNode } from "react";
import { useDialogFocus } from "../lib/kit/useDialogFocus";
import type { CrawlRow } from "../lib/crawlRow";
import {
  emissionsText,
  hopText,
  incomingLinks,
  incomingLinksTitle,
  inspectorIssues,
  kLinkListLimit,
  richResultsLink,
  robotsText,
  schemaValidatorLink,
} from "./inspectorLogic";
import { useHtmlInspection } from "./useHtmlInspection";

export interface UrlInspectorDrawerProps {
  row: CrawlRow;
  rows: CrawlRow[];
  onClose: () => void;
}

type Pair = [label: string, value: ReactNode];

export function InspectorSection({ title, pairs }: { title: string; pairs: Pair[] }) {
  return (
    <section className="inspector-section" aria-label={title}>
      <h3 className="inspector-section__title">{title}</h3>
      {pairs.length === 0 ? (
        <p className="inspector-section__none">None</p>
      ) : (
        <dl className="inspector-section__pairs">
          {pairs.map(([label, value], index) => (
            <div key={index} className="inspector-section__pair">
              <dt>{label}</dt>
              <dd>{value === "" || value === null || value === undefined ? "—" : value}</dd>
            </div>
          ))}
        </dl>
      )}
    </section>
  );
}

const kTabs = [
  { value: "details", label: "Details" },
  { value: "source", label: "Source HTML" },
  { value: "rendered", label: "Rendered HTML" },
] as const;

export function UrlInspectorDrawer({ row, rows, onClose }: UrlInspectorDrawerProps) {
  const inspection = useHtmlInspection(row.url);
  const [tab, setTab] = useState<(typeof kTabs)[number]["value"]>("details");
  const headingId = useId();
  const drawerRef = useRef<HTMLElement>(null);
  useDialogFocus(drawerRef, onClose);
  const incoming = incomingLinks(row, rows);
  const outgoing = row.outgoingUrls ?? [];
  const issues = inspectorIssues(row);
  const hops = inspection.result?.redirectChain ?? [];

  return (
    <div
      className="url-inspector-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <aside ref={drawerRef} tabIndex={-1} className="url-inspector" role="dialog" aria-modal="true" aria-labelledby={headingId}>
        <button type="button" className="inspector-close icon-button" aria-label="Close inspector" onClick={onClose}>
          <X size={18} aria-hidden />
        </button>
        <p className="inspector-kicker">URL DETAIL INSPECTOR</p>
        <h2 id={headingId} className="inspector-title">
          {row.title || row.url}
        </h2>
        <a className="inspector-url" href={row.url} target="_blank" rel="noreferrer">
          {row.url}
        </a>
        <div className="inspector-validators">
          <a className="text-action" href={richResultsLink(row.url)} target="_blank" rel="noreferrer">
            Google Rich Results Test <ExternalLink size={13} aria-hidden />
          </a>
          <a className="text-action" href={schemaValidatorLink(row.url)} target="_blank" rel="noreferrer">
            Schema.org Validator <ExternalLink size={13} aria-hidden />
          </a>
          <p className="inspector-note">
            Local checks detect markup defects; Google remains the authority for current rich-result eligibility and policy.
          </p>
        </div>
        <div className="inspector-tabs" role="tablist" aria-label="Inspector views">
          {kTabs.map((entry) => (
            <button
              key={entry.value}
              type="button"
              role="tab"
              aria-selected={tab === entry.value}
              className={`inspector-tab${tab === entry.value ? " active" : ""}`}
              onClick={() => setTab(entry.value)}
            >
              {entry.label}
            </button>
          ))}
        </div>
        {inspection.loading ? <p className="inspector-loading">Fetching live HTML and redirect chain…</p> : null}
        {inspection.error ? (
          <div className="form-error inspector-error" role="alert">
            {inspection.error}
          </div>
        ) : null}
        {tab === "source" ? (
          <pre className="inspector-html" aria-label="Source HTML">
            {inspection.result?.sourceHtml ?? ""}
          </pre>
        ) : null}
        {tab === "rendered" ? (
          <pre className="inspector-html" aria-label="Rendered HTML">
            {inspection.result?.renderedHtml ?? ""}
          </pre>
        ) : null}
        {tab === "details" ? (
          <div className="inspector-details">
            <div className="inspector-figures">
              <Figure label="Status" value={row.status === 0 ? "Error" : String(row.status)} />
              <Figure label="Indexability" value={row.indexability} />
              <Figure label="Depth" value={String(row.depth)} />
              <Figure label="Response" value={`${row.responseTimeMs ?? 0} ms`} />
            </div>
            <InspectorSection
              title="Delivery evidence"
              pairs={[
                ["Detected CDN", row.cdnProvider || "No recognized CDN header"],
                ["Transferred document", `${row.sizeBytes ?? 0} bytes`],
                ["Estimated transfer emissions", emissionsText(row.carbonEstimateGrams)],
                ["Estimation model", "Transfer only: 0.81 kWh/GB × 442 gCO2e/kWh; not a measured footprint"],
              ]}
            />
            <InspectorSection
              title="Search metadata"
              pairs={[
                ["Title", row.title],
                ["Description", row.description],
                ["H1", row.h1],
                ["H2", row.h2 ?? ""],
                ["Canonical", row.canonical],
                ["Robots", robotsText(row)],
              ]}
            />
            <InspectorSection
              title={`Redirect chain (${hops.length})`}
              pairs={hops.map((hop, index): Pair => [`Hop ${index + 1}`, hopText(hop)])}
            />
            <InspectorSection title={`Issues (${issues.length})`} pairs={issues.map((issue, index): Pair => [`Issue ${index + 1}`, issue])} />
            <InspectorSection
              title={incomingLinksTitle(incoming.length, row.inlinks)}
              pairs={incoming.slice(0, kLinkListLimit).map((other): Pair => ["From", other.url])}
            />
            <InspectorSection
              title={`Outgoing links (${outgoing.length})`}
              pairs={outgoing.slice(0, kLinkListLimit).map((url): Pair => ["To", url])}
            />
          </div>
        ) : null}
      </aside>
    </div>
  );
}

function Figure({ label, value }: { label: string; value: string }) {
  return (
    <div className="inspector-figure">
      <span className="inspector-figure__label">{label}</span>
      <strong className="inspector-figure__value">{value}</strong>
    </div>
  );
}
