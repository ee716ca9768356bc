// "Agent Readiness": audits the four optional agent-readable files on the selected project's live
// site, hands the missing or unusable ones to the analysis as findings, and offers drafts of the
// four files generated from the latest crawl. Fetched files are shown as preformatted text only.
import { AlertTriangle, Check, Download, X } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { syncFindings } from "../../analysis/findingsSync";
import { cloudRequest } from "../../lib/cloud";
import { downloadTextFile } from "../../lib/download";
import { invoke } from "../../lib/invoke";
import { PageHeader } from "../../lib/kit/PageHeader";
import { cachedLatestCrawl } from "../../lib/promiseCache";
import {
  AGENT_READABLE_PATHS,
  agentCoverage,
  agentFileUrl,
  agentReadinessFindings,
  agentReadinessKey,
  buildAgentReadableDrafts,
  checkFromInspection,
  storedAuditChecks,
  type AgentCrawlRow,
  type AgentFileCheck,
  type AgentFileDraft,
  type AgentInspection,
  type AgentProject,
} from "./agentReadiness";
import "./readiness.css";

type Preview = { kind: "draft"; key: AgentFileDraft["key"] } | { kind: "live"; path: string };

const errorText = (error: unknown) => (error instanceof Error ? `${error.name}: ${error.message}` : String(error));

async function auditFile(domain: string, path: string): Promise<AgentFileCheck> {
  try {
    const inspection = await invoke<AgentInspection>("inspect_url_html", { url: agentFileUrl(domain, path), renderJavascript: false });
    return checkFromInspection(path, inspection);
  } catch {
    return checkFromInspection(path, null);
  }
}

export function AgentReadinessView() {
  const [project, setProject] = useState<AgentProject | null>(null);
  const [rows, setRows] = useState<AgentCrawlRow[]>([]);
  const [checks, setChecks] = useState<AgentFileCheck[] | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [preview, setPreview] = useState<Preview>({ kind: "draft", key: "llms" });

  useEffect(() => {
    let live = true;
    (async () => {
      try {
        const [selected, projects] = await Promise.all([
          invoke<string | null>("load_selected_project", {}),
          cloudRequest<AgentProject[]>("/projects"),
        ]);
        const found = (Array.isArray(projects) ? projects : []).find((p) => String(p.id) === (selected ?? "")) ?? null;
        if (!live) return;
        setProject(found);
        if (!found) return;
        const key = agentReadinessKey(found.id);
        const stored = storedAuditChecks(localStorage.getItem(key), found.id);
        if (stored === "invalid") localStorage.removeItem(key);
        else if (stored) setChecks(stored);
        const crawl = await cachedLatestCrawl<AgentCrawlRow[]>(String(found.id));
        if (live) setRows(Array.isArray(crawl) ? crawl : []);
      } catch (failure) {
        if (live) setError(errorText(failure));
      }
    })();
    return () => {
      live = false;
    };
  }, []);

  const drafts = useMemo(() => (project ? buildAgentReadableDrafts(project, rows) : []), [project, rows]);

  const audit = async () => {
    if (!project) return;
    setBusy(true);
    setError("");
    try {
      const domain = project.domain ?? "";
      const next: AgentFileCheck[] = [];
      for (const path of AGENT_READABLE_PATHS) next.push(await auditFile(domain, path));
      setChecks(next);
      localStorage.setItem(agentReadinessKey(project.id), JSON.stringify({ projectId: project.id, savedAt: new Date().toISOString(), checks: next }));
      // A failed hand-over (no stored crawl, say) is not shown: the checks stand on their own.
      await syncFindings(String(project.id), agentReadinessFindings(next, domain)).catch(() => undefined);
    } finally {
      setBusy(false);
    }
  };

  const shown = checks ?? [];
  const present = shown.filter((check) => check.present).length;
  let previewTitle = "";
  let previewText = "Select and crawl a project first.";
  if (project && preview.kind === "live") {
    const check = shown.find((c) => c.path === preview.path);
    previewTitle = `${preview.path} · live`;
    previewText = check?.content ? check.content : "The audited file is empty.";
  } else if (project) {
    const draft = drafts.find((d) => d.key === (preview.kind === "draft" ? preview.key : "llms"));
    previewTitle = draft?.label ?? "";
    previewText = draft?.content ?? "";
  }

  return (
    <div className="agent-readiness">
      <PageHeader
        kicker="AGENT DISCOVERY & PARSEABILITY"
        title="Agent-readable Readiness"
        description="Audits and generates optional files for non-Google AI agents. Google does not require these files for AI Overviews."
        action={
          <button type="button" className="primary-button" disabled={busy || !project} onClick={() => void audit()}>
            {busy ? "Working…" : "Audit live files"}
          </button>
        }
      />
      {error !== "" ? (
        <div className="crawl-error" role="alert">
          <AlertTriangle size={16} aria-hidden />
          {error}
        </div>
      ) : null}
      <div className="agent-readiness__grid">
        <section className="panel agent-files" aria-label="Production files">
          <div className="panel-heading">
            <div>
              <h2>Production files</h2>
              <p className="agent-files__note">Current live files on the selected website</p>
            </div>
            <div className="agent-files__coverage">
              <strong>{agentCoverage(shown)}%</strong>
              <span>Optional file coverage</span>
              <small>
                {present}/{checks ? checks.length : AGENT_READABLE_PATHS.length} resources detected
              </small>
            </div>
          </div>
          {checks === null ? (
            <p className="agent-files__empty">Run the live audit. Absence is an opportunity, not a Google Search failure.</p>
          ) : (
            <ul className="agent-files__list">
              {checks.map((check) => {
                const active = preview.kind === "live" && preview.path === check.path;
                return (
                  <li key={check.path}>
                    <button
                      type="button"
                      className={`agent-file ${check.present ? "passed" : "failed"}${active ? " active" : ""}`}
                      aria-pressed={active}
                      onClick={() => setPreview({ kind: "live", path: check.path })}
                    >
                      {check.present ? <Check size={15} aria-label="Present" /> : <X size={15} aria-label="Not present" />}
                      <span className="agent-file__path">{check.path}</span>
                      <span className="agent-file__status">HTTP {check.status === 0 ? "error" : check.status}</span>
                    </button>
                  </li>
                );
              })}
            </ul>
          )}
        </section>
        <section className="panel agent-drafts" aria-label="Download reviewed drafts">
          <div className="eyebrow">GENERATED FROM VERIFIED CRAWL URLS</div>
          <h2>Download reviewed drafts</h2>
          <p className="integration-hint">
            Review these drafts before placing them at the site root. pricing.md intentionally contains placeholders to prevent fabricated
            commercial data.
          </p>
          {project ? (
            <div className="agent-drafts__tabs" role="group" aria-label="Drafts">
              {drafts.map((draft) => {
                const active = preview.kind === "draft" && preview.key === draft.key;
                return (
                  <div key={draft.key} className={`agent-draft-tab${active ? " active" : ""}`}>
                    <button type="button" aria-pressed={active} onClick={() => setPreview({ kind: "draft", key: draft.key })}>
                      {draft.label}
                    </button>
                    <button
                      type="button"
                      className="icon-button"
                      aria-label={`Download ${draft.label}`}
                      onClick={() => void downloadTextFile(draft.download, draft.content).catch((failure) => setError(errorText(failure)))}
                    >
                      <Download size={14} aria-hidden />
                    </button>
                  </div>
                );
              })}
            </div>
          ) : null}
          <h3 className="agent-preview__title">
            Preview{previewTitle ? ` · ${previewTitle}` : ""}
          </h3>
          <pre className="agent-preview" aria-label="Preview text">
            {previewText}
          </pre>
        </section>
      </div>
    </div>
  );
}
