// The content opportunities of the Keyword Research view: the request grounded in the loaded
// Search Console rows, SERP questions and competitor headings, and the cards by type.
import { AlertTriangle, Search, Sparkles } from "lucide-react";
import type { ContentOpportunity } from "./serpHelpers";
import { WebLink } from "./WebLink";

export const OPPORTUNITY_TABS = [
  { value: "all", text: "All" },
  { value: "create", text: "New pages" },
  { value: "expand", text: "Expand existing" },
  { value: "add-section", text: "Add sections" },
  { value: "review-cannibalization", text: "Cannibalization" },
];

export interface ContentOpportunitiesPanelProps {
  opportunities: ContentOpportunity[];
  tab: string;
  generating: boolean;
  seedTopic: string;
  outputLanguage: string;
  serpQuery: string;
  onTab: (tab: string) => void;
  onSeedTopic: (value: string) => void;
  onOutputLanguage: (value: string) => void;
  onGenerate: () => void;
  onLoadKeyword: (keyword: string) => void;
}

function TargetBox({ opportunity }: { opportunity: ContentOpportunity }) {
  const create = opportunity.action === "create";
  const url = create ? opportunity.proposedUrl ?? "" : opportunity.targetUrl ?? "";
  return (
    <div>
      <span>{create ? "Proposed URL" : "Target URL"}</span>
      {url === "" && !create ? <strong>Review required</strong> : <WebLink url={url} />}
    </div>
  );
}

export function ContentOpportunitiesPanel(props: ContentOpportunitiesPanelProps) {
  const { opportunities, tab } = props;
  const shown = tab === "all" ? opportunities : opportunities.filter((entry) => entry.action === tab);
  return (
    <section id="recommended-keywords" className="panel content-opportunities-panel">
      <div className="panel-heading">
        <div>
          <div className="eyebrow">GSC + SERP + AI</div>
          <h2>Content Opportunities</h2>
          <p className="research-muted">Find long-tail topics, missing sections and new-page opportunities without inventing demand data.</p>
        </div>
        <span className="research-badge">{opportunities.length} recommendations</span>
      </div>
      <div className="content-opportunities-panel__controls">
        <label>
          Seed topic
          <input
            type="text"
            value={props.seedTopic}
            placeholder={props.serpQuery || "e.g. internet speed analysis"}
            onChange={(event) => props.onSeedTopic(event.target.value)}
          />
        </label>
        <label>
          Output language
          <input type="text" value={props.outputLanguage} placeholder="English" onChange={(event) => props.onOutputLanguage(event.target.value)} />
        </label>
        <button type="button" className="primary-button" disabled={props.generating} onClick={props.onGenerate}>
          <Sparkles size={14} aria-hidden /> {props.generating ? "Analyzing evidence…" : "Generate opportunities"}
        </button>
      </div>
      <p className="content-opportunities-panel__note">
        <AlertTriangle size={13} aria-hidden /> Measured values come from GSC. SERP-informed suggestions use the currently loaded SERP. AI-only
        long-tails are marked as suggestions and have no implied search volume.
      </p>
      {opportunities.length > 0 ? (
        <>
          <div className="research-tabs" role="group" aria-label="Content opportunity type">
            {OPPORTUNITY_TABS.map((entry) => (
              <button
                key={entry.value}
                type="button"
                className={tab === entry.value ? "active" : undefined}
                aria-pressed={tab === entry.value}
                onClick={() => props.onTab(entry.value)}
              >
                {entry.text}
                <span className="research-tabs__badge">
                  {entry.value === "all" ? opportunities.length : opportunities.filter((item) => item.action === entry.value).length}
                </span>
              </button>
            ))}
          </div>
          <div className="content-opportunities-panel__cards">
            {shown.map((opportunity, index) => (
              <article key={`${opportunity.title}-${index}`} className="content-opportunity">
                <div className="content-opportunity__badges">
                  <span className={`research-badge content-action ${opportunity.action ?? ""}`}>{(opportunity.action ?? "").replace(/-/g, " ")}</span>
                  <span className="research-badge">{opportunity.intent}</span>
                  <span className={`research-badge confidence ${(opportunity.confidence ?? "").toLowerCase()}`}>{opportunity.confidence} confidence</span>
                  <span className="research-badge">{opportunity.source}</span>
                </div>
                <h3>{opportunity.title}</h3>
                <strong>{opportunity.primaryKeyword}</strong>
                <p>{opportunity.rationale}</p>
                {(opportunity.relatedKeywords ?? []).length > 0 ? (
                  <div className="content-opportunity__related">
                    {(opportunity.relatedKeywords ?? []).map((keyword) => (
                      <button key={keyword} type="button" className="research-chip" onClick={() => props.onLoadKeyword(keyword)}>
                        {keyword}
                      </button>
                    ))}
                  </div>
                ) : null}
                <div className="content-opportunity__target">
                  <TargetBox opportunity={opportunity} />
                  <button type="button" className="secondary-button" onClick={() => props.onLoadKeyword(opportunity.primaryKeyword ?? "")}>
                    <Search size={13} aria-hidden /> Load in SERP
                  </button>
                </div>
                <details>
                  <summary>Evidence and validation</summary>
                  <ul>
                    {(opportunity.evidence ?? []).map((line, lineIndex) => (
                      <li key={lineIndex}>{line}</li>
                    ))}
                  </ul>
                </details>
              </article>
            ))}
          </div>
        </>
      ) : props.generating ? null : (
        <div className="research-empty">
          <strong>No content recommendations generated yet</strong>
          <span>Enter a seed topic. For stronger evidence, load GSC and run a relevant SERP search first.</span>
        </div>
      )}
    </section>
  );
}
