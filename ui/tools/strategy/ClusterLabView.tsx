// The SERP-overlap Cluster Lab: the user pastes keywords, each is looked up once (top 10 organic
// results), and keywords whose results share enough URLs are grouped as one search intent. The
// last run's list stays in local storage, so the clusters reappear without a lookup.
import { CircleHelp, Layers, Play, X } from "lucide-react";
import { useEffect, useId, useMemo, useRef, useState } from "react";
import { ExportDropdown, type ExportFormat } from "../../lib/kit/ExportDropdown";
import { PageHeader } from "../../lib/kit/PageHeader";
import { buildTableExport } from "../../lib/kit/tableExport";
import { useDialogFocus } from "../../lib/kit/useDialogFocus";
import { saveProjectExport } from "../../lib/projectExport";
import {
  classifyKeywordIntent,
  clusterExportRows,
  clusterKeywords,
  kClusterExportHeaders,
  kDefaultThreshold,
  memberOverlap,
  organicLinks,
  parseKeywordList,
  type KeywordCluster,
} from "./clusterLab";
import { readSerpClusterList, writeSerpClusterList, type ClusterKeyword } from "./serpClusterList";
import { loadSelectedProject, searchTopTen } from "./strategyApi";
import { ErrorLine } from "./ErrorLine";
import "./strategy.css";

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

function ClusterCard({ cluster }: { cluster: KeywordCluster }) {
  return (
    <article className="panel cluster-card" aria-label={`Cluster ${cluster.id}`}>
      <div className="cluster-card__head">
        <div>
          <div className="eyebrow">CLUSTER {cluster.id}</div>
          <h2 className="cluster-card__title">{cluster.preferredKeyword}</h2>
        </div>
        <span className="success-pill">{cluster.keywords.length} keywords</span>
      </div>
      <ul className="cluster-card__members">
        {cluster.keywords.map((member, index) => (
          <li key={`${member.keyword}-${index}`} className="cluster-keyword">
            <Layers size={14} aria-hidden />
            <span className="cluster-keyword__text">
              <strong>{member.keyword}</strong>
              <small>{member.intent}</small>
            </span>
            <span className="cluster-keyword__overlap">{memberOverlap(cluster, index)} overlap</span>
          </li>
        ))}
      </ul>
      <details className="cluster-card__evidence">
        <summary>Shared ranking evidence ({cluster.sharedUrls.length})</summary>
        <ul>
          {cluster.sharedUrls.map((url) => (
            <li key={url}>
              <code>{url}</code>
            </li>
          ))}
        </ul>
      </details>
    </article>
  );
}

function HelpDialog({ onClose }: { onClose: () => void }) {
  const titleId = useId();
  const dialogRef = useRef<HTMLDivElement>(null);
  useDialogFocus(dialogRef, onClose);
  return (
    <div
      className="modal-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div ref={dialogRef} tabIndex={-1} role="dialog" aria-modal="true" aria-labelledby={titleId} className="modal cluster-help-modal">
        <button type="button" className="modal-close" aria-label="Close help" onClick={onClose}>
          <X size={16} aria-hidden />
        </button>
        <div className="eyebrow">CLUSTER LAB HELP</div>
        <h2 id={titleId}>What is SERP-overlap clustering?</h2>
        <p>
          It groups keywords by comparing the URLs that rank in Google's TOP 10. When several of the same pages rank for two phrases, Google
          probably treats their search intent as similar. Those phrases can usually be targeted by one strong page instead of separate, competing
          pages.
        </p>
        <div className="cluster-help-grid">
          <div className="cluster-help-card">
            <strong>Threshold 1–2</strong>
            <p>Loose grouping. Useful for broad research, but it can combine phrases with only weak intent similarity.</p>
          </div>
          <div className="cluster-help-card">
            <strong>Threshold 3</strong>
            <p>Recommended default. Three shared TOP 10 results usually provide practical evidence of similar intent.</p>
          </div>
          <div className="cluster-help-card">
            <strong>Threshold 4–5+</strong>
            <p>Strict grouping. Produces fewer, more confident clusters and may leave close variants separate.</p>
          </div>
        </div>
        <h3>How to use it</h3>
        <ol className="cluster-help-steps">
          <li>Paste one keyword per line and keep phrases from the same market, country and language.</li>
          <li>
            Leave the threshold at <strong>3</strong> for the first analysis, then click <strong>Analyze live SERPs</strong>.
          </li>
          <li>Treat the preferred keyword as the main page target and use related phrases as supporting sections, headings and copy.</li>
          <li>
            Open <strong>Shared ranking evidence</strong> to verify which competing URLs connect the phrases, then export the plan to CSV.
          </li>
        </ol>
        <p className="help-caveat">
          <strong>Important:</strong> each keyword uses one live SERP API request. Results depend on the configured country and language and may
          change over time. A cluster is planning evidence, not an instruction to merge pages automatically.
        </p>
      </div>
    </div>
  );
}

export function ClusterLabView() {
  const [keywordText, setKeywordText] = useState("");
  const [thresholdText, setThresholdText] = useState(String(kDefaultThreshold));
  const [results, setResults] = useState<ClusterKeyword[]>(() => readSerpClusterList());
  const [progress, setProgress] = useState(0);
  const [running, setRunning] = useState(false);
  const [helpOpen, setHelpOpen] = useState(false);
  const [error, setError] = useState("");
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // An emptied field reads as 0, which the clustering counts as 1.
  const threshold = Number(thresholdText);
  const clusters = useMemo(() => clusterKeywords(results, threshold), [results, threshold]);

  const run = async () => {
    const keywords = parseKeywordList(keywordText);
    setRunning(true);
    setProgress(0);
    setError("");
    const runList: ClusterKeyword[] = [];
    for (const keyword of keywords) {
      let urls: string[];
      try {
        urls = organicLinks(await searchTopTen(keyword));
      } catch (failure) {
        if (mounted.current) setError(messageOf(failure));
        break;
      }
      runList.push({ keyword, intent: classifyKeywordIntent(keyword), urls });
      // Leaving the view ends the run: the answer in flight is kept, but no further lookup spends
      // quota on a screen nobody sees.
      if (!mounted.current) break;
      setResults([...runList]);
      setProgress(runList.length);
    }
    try {
      writeSerpClusterList(runList);
    } catch (failure) {
      if (mounted.current) setError(messageOf(failure));
    }
    if (mounted.current) setRunning(false);
  };

  const exportClusters = async (format: ExportFormat) => {
    setError("");
    try {
      const projectId = await loadSelectedProject();
      const document = buildTableExport("SERP overlap clusters", kClusterExportHeaders, clusterExportRows(clusters), format);
      await saveProjectExport(projectId, `serp-overlap-clusters.${document.extension}`, document.content, document.mimeType);
    } catch (failure) {
      if (mounted.current) setError(messageOf(failure));
    }
  };

  return (
    <section className="workspace-page cluster-lab">
      <PageHeader
        kicker="LIVE SERP EVIDENCE"
        title="SERP-overlap Cluster Lab"
        titleAddon={
          <button
            type="button"
            className="section-help-button"
            aria-label="How to use SERP-overlap Cluster Lab"
            title="How does this work?"
            onClick={() => setHelpOpen(true)}
          >
            <CircleHelp size={18} aria-hidden />
          </button>
        }
        description="Groups keywords only when search results contain enough of the same ranking URLs."
        action={<ExportDropdown onExport={(format) => void exportClusters(format)} disabled={clusters.length === 0} />}
      />
      <ErrorLine message={error} />
      <section className="panel settings-form">
        <label className="cluster-lab__field">
          <span>Keywords, one per line</span>
          <textarea
            rows={10}
            value={keywordText}
            placeholder={"technical seo audit\nseo website audit\nsite crawler"}
            onChange={(event) => setKeywordText(event.target.value)}
          />
        </label>
        <div className="cluster-controls">
          <label className="cluster-lab__field">
            <span>Minimum shared TOP 10 URLs</span>
            <input type="number" min={1} max={10} value={thresholdText} onChange={(event) => setThresholdText(event.target.value)} />
          </label>
          <button type="button" className="primary-button" disabled={running || keywordText.trim() === ""} onClick={() => void run()}>
            <Play size={15} aria-hidden />
            {running ? `${progress} checked…` : "Analyze live SERPs"}
          </button>
        </div>
        <p className="integration-hint">
          A threshold of 3 shared results is a practical default. Each keyword consumes one configured SERP API request.
        </p>
      </section>
      <div className="cluster-grid">
        {clusters.map((cluster) => (
          <ClusterCard key={cluster.id} cluster={cluster} />
        ))}
      </div>
      {helpOpen ? <HelpDialog onClose={() => setHelpOpen(false)} /> : null}
    </section>
  );
}
