// The writing desk "Content": topic, intent, first-party value and sources go in; the generator
// writes a brief, outline, article, meta data or linking plan into the editor; eight gates judge
// the editor's text live, failed gates can be handed back for repair, versions are saved to the
// cloud service and a saved version goes to the CMS only while every gate passes.
import { CheckCircle2, FileText, Save, Send, Sparkles, Wand2, XCircle } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { PageHeader } from "../../lib/kit/PageHeader";
import { SelectMenu } from "../../lib/kit/SelectMenu";
import {
  generateText,
  listContent,
  loadCrawlRows,
  loadSelectedProject,
  publishContent,
  saveContentVersion,
  type ContentDocument,
} from "./contentApi";
import {
  afterGeneration,
  closestPage,
  generationContext,
  kLinksTask,
  kMetaTask,
  kRepairTask,
  publishable,
  qualityGates,
  repairInstruction,
  SEARCH_INTENTS,
  siteInventory,
  versionBody,
  type InventoryRow,
} from "./contentGates";
import "./content.css";

const kIntentOptions = SEARCH_INTENTS.map((intent) => ({ value: intent, label: intent }));

const failureText = (error: unknown, fallback: string) => (error instanceof Error ? error.message : typeof error === "string" ? error : "") || fallback;

function localDateTime(text: string): string {
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? text : date.toLocaleString();
}

export function ContentOptimizerView() {
  const [topic, setTopic] = useState("");
  const [intent, setIntent] = useState<string>("Informational");
  const [uniqueValue, setUniqueValue] = useState("");
  const [sources, setSources] = useState("");
  const [draft, setDraft] = useState("");
  const [stage, setStage] = useState("brief");
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState("");
  const [documents, setDocuments] = useState<ContentDocument[]>([]);
  const [projectId, setProjectId] = useState("");
  const [rows, setRows] = useState<InventoryRow[]>([]);
  const [openId, setOpenId] = useState<string | number | null>(null);

  const reloadDocuments = () =>
    listContent().then(setDocuments, () => {
      // A failed list load leaves the list as it was; the cloud client has shown its notice.
    });

  useEffect(() => {
    let live = true;
    void reloadDocuments();
    loadSelectedProject()
      .then(async (id) => {
        if (!live || id === "") return;
        setProjectId(id);
        const crawl = await loadCrawlRows(id);
        if (live) setRows(crawl);
      })
      .catch(() => {
        // Without a project or a crawl the inventory stays empty.
      });
    return () => {
      live = false;
    };
  }, []);

  const inventory = useMemo(() => siteInventory(rows), [rows]);
  const closest = useMemo(() => closestPage(rows, topic, draft), [rows, topic, draft]);
  const gates = useMemo(
    () => qualityGates({ topic, intent, uniqueValue, sources, draft, closest }),
    [topic, intent, uniqueValue, sources, draft, closest],
  );
  const passed = gates.filter((gate) => gate.pass).length;
  const allPass = passed === gates.length;
  const hasDraft = draft !== "";

  const generate = async (task: string, extra?: string) => {
    setBusy(true);
    setMessage("");
    try {
      const context = generationContext(task, { draft, intent, uniqueValue, sources, inventory }, extra);
      const next = afterGeneration(task, await generateText(task, topic, context));
      setDraft(next.draft);
      setStage(next.stage);
      setMessage(next.message);
    } catch (error) {
      setMessage(failureText(error, "Generation failed"));
    } finally {
      setBusy(false);
    }
  };

  const saveVersion = async () => {
    setMessage("");
    try {
      const saved = await saveContentVersion(versionBody(projectId, topic, stage, draft));
      // The editor now holds exactly the saved version, so it counts as the open document.
      setOpenId(saved?.id ?? null);
      setMessage("Version saved");
      await reloadDocuments();
    } catch (error) {
      setMessage(failureText(error, "Save failed"));
    }
  };

  const openDocument = (doc: ContentDocument) => {
    setTopic(doc.title ?? "");
    setDraft(doc.body ?? "");
    setStage(doc.stage ?? "brief");
    setOpenId(doc.id);
  };

  const sendToCms = async (doc: ContentDocument) => {
    if (!publishable(doc, openId, draft, gates)) {
      setMessage("Publishing blocked: resolve every quality gate first.");
      return;
    }
    setMessage("");
    try {
      await publishContent(doc.id);
      setMessage("Draft sent to CMS");
      await reloadDocuments();
    } catch (error) {
      setMessage(failureText(error, "Publishing failed"));
    }
  };

  const buttons: { label: string; task: string; enabled: boolean; icon?: JSX.Element }[] = [
    { label: "Brief", task: "brief", enabled: topic !== "", icon: <Sparkles size={15} aria-hidden /> },
    { label: "Outline", task: "outline", enabled: hasDraft },
    { label: "Article", task: "article", enabled: hasDraft },
    { label: "Meta & schema", task: kMetaTask, enabled: hasDraft },
    { label: "Internal links", task: kLinksTask, enabled: hasDraft && inventory !== "" },
  ];

  return (
    <div className="content-optimizer">
      <PageHeader
        kicker="EVIDENCE-FIRST CONTENT"
        title="AI Content Optimizer"
        description="Brief → outline → article → quality gates → verified CMS draft."
      />
      <div className="dashboard-grid content-workspace">
        <section className="panel content-inputs" aria-label="Content inputs">
          <label className="content-field">
            <span className="field-label">Topic or primary keyword</span>
            <input value={topic} placeholder="Technical SEO audit for SaaS" onChange={(e) => setTopic(e.target.value)} />
          </label>
          <div className="content-input-grid">
            <div className="content-field">
              <span className="field-label">Search intent</span>
              <SelectMenu ariaLabel="Search intent" value={intent} options={kIntentOptions} onChange={setIntent} />
            </div>
            <label className="content-field">
              <span className="field-label">Unique first-party value</span>
              <input value={uniqueValue} placeholder="Original tests, expert data or examples" onChange={(e) => setUniqueValue(e.target.value)} />
            </label>
          </div>
          <label className="content-field">
            <span className="field-label">Verified primary source URLs</span>
            <textarea
              rows={3}
              value={sources}
              placeholder="One URL per line. The AI must not invent sources."
              onChange={(e) => setSources(e.target.value)}
            />
          </label>
          <div className="form-actions">
            {buttons.map((button) => (
              <button
                key={button.label}
                type="button"
                className="secondary-button"
                disabled={busy || !button.enabled}
                onClick={() => void generate(button.task)}
              >
                {button.icon}
                {button.label}
              </button>
            ))}
            <button type="button" className="primary-button" disabled={topic === "" || draft === ""} onClick={() => void saveVersion()}>
              <Save size={15} aria-hidden />
              Save version
            </button>
          </div>
          {message !== "" ? (
            <p className="integration-message" role="status">
              {message}
            </p>
          ) : null}
          <label className="content-field">
            <span className="field-label">Draft</span>
            <textarea className="content-editor" rows={28} value={draft} onChange={(e) => setDraft(e.target.value)} />
          </label>
        </section>
        <section className="panel quality-gate" aria-label="Publishing gate">
          <div className="eyebrow">PUBLISHING GATE</div>
          <div className="quality-gate__head">
            <h2>
              {passed}/{gates.length} passed
            </h2>
            {allPass ? <span className="success-pill">Ready</span> : <span className="warning-pill">Blocked</span>}
          </div>
          <ul className="quality-gate__list">
            {gates.map((gate) => (
              <li key={gate.name} className={`gate-row ${gate.pass ? "passed" : "failed"}`}>
                {gate.pass ? <CheckCircle2 size={16} aria-label="Passed" /> : <XCircle size={16} aria-label="Failed" />}
                <div>
                  <strong>{gate.name}</strong>
                  <span>{gate.detail}</span>
                </div>
              </li>
            ))}
          </ul>
          <button
            type="button"
            className="primary-button"
            disabled={busy || allPass || !hasDraft}
            onClick={() => void generate(kRepairTask, repairInstruction(gates))}
          >
            <Wand2 size={15} aria-hidden />
            Fix failed gates with AI
          </button>
          <p className="integration-hint">
            AI can improve structure and wording. Missing evidence, sources and proprietary data still require human input.
          </p>
        </section>
      </div>
      <section className="panel content-documents" aria-label="Saved documents">
        <h2>Saved documents</h2>
        {documents.length === 0 ? <p className="content-documents__empty">No saved versions yet.</p> : null}
        <ul>
          {documents.map((doc) => {
            const isOpen = openId !== null && String(doc.id) === String(openId) && (doc.body ?? "") === draft;
            const canPublish = publishable(doc, openId, draft, gates);
            return (
              <li key={String(doc.id)} className="content-document">
                <FileText size={16} aria-hidden />
                <div className="content-document__text">
                  <strong>{doc.title}</strong>
                  <span>
                    {doc.stage} · version {doc.version} · {localDateTime(doc.updatedAt)}
                  </span>
                </div>
                {!isOpen ? <span className="integration-hint">Open to check gates</span> : null}
                <button type="button" className="secondary-button" onClick={() => openDocument(doc)}>
                  Open
                </button>
                <button
                  type="button"
                  className="primary-button"
                  disabled={!canPublish}
                  title={isOpen ? undefined : "Open to check gates"}
                  onClick={() => void sendToCms(doc)}
                >
                  <Send size={15} aria-hidden />
                  CMS draft
                </button>
              </li>
            );
          })}
        </ul>
      </section>
    </div>
  );
}
