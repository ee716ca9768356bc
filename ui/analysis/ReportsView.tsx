// The Reports view: the selected project's stored HTML reports to preview, download and delete,
// and the "Generate report" action that builds an evidence report from the newest saved crawl.
import { Download, Eye, FileText, Trash2, X } from "lucide-react";
import { useRef, useState } from "react";
import { useDialogFocus } from "../lib/kit/useDialogFocus";
import { PageHeader } from "../lib/kit/PageHeader";
import { DataTable, type TableColumn } from "../lib/kit/Table";
import { messageOf } from "../lib/loadable";
import { saveProjectExport } from "../lib/projectExport";
import {
  deleteReport,
  listExperiments,
  listMonitors,
  listVisibilityAnswers,
  loadLatestCrawl,
  loadSelectedProjectId,
  storeReport,
  type StoredReport,
} from "./analysisApi";
import { buildEvidenceReport, evidenceReportName, reportFileName } from "./evidenceReport";
import { useReports } from "./useReports";

const kLegacyMessage = "This legacy report has no stored document. Generate it again.";

interface Message {
  text: string;
  level: "success" | "error";
}

const hasContent = (report: StoredReport) => typeof report.content === "string" && report.content !== "";
const createdTime = (report: StoredReport) => {
  const time = new Date(report.createdAt).getTime();
  return Number.isNaN(time) ? 0 : time;
};
const createdText = (report: StoredReport) => {
  const time = new Date(report.createdAt);
  return Number.isNaN(time.getTime()) ? report.createdAt ?? "" : time.toLocaleString();
};

export function ReportsView() {
  const [message, setMessage] = useState<Message | null>(null);
  const fail = (error: unknown) => setMessage({ text: messageOf(error), level: "error" });
  const { state, reload } = useReports((text) => setMessage({ text, level: "error" }));
  const [generating, setGenerating] = useState(false);
  const [preview, setPreview] = useState<StoredReport | null>(null);
  const { projectId, reports } = state;

  const generate = async () => {
    setMessage(null);
    setGenerating(true);
    try {
      const id = await loadSelectedProjectId();
      if (!id) throw new Error("Select a project first.");
      const [rows, visibility, experiments, monitors] = await Promise.all([
        loadLatestCrawl(id),
        listVisibilityAnswers(id),
        listExperiments(id),
        listMonitors(id),
      ]);
      if (rows.length === 0) throw new Error("Run a crawl first.");
      const now = new Date();
      const name = evidenceReportName(now);
      const content = buildEvidenceReport({ name, now, rows, visibility, experiments, monitors });
      await storeReport(id, name, content);
      await reload(id);
      setMessage({ text: "Evidence report generated. You can now open or download it.", level: "success" });
    } catch (error) {
      fail(error);
    } finally {
      setGenerating(false);
    }
  };

  const download = async (report: StoredReport) => {
    if (!hasContent(report)) {
      setMessage({ text: kLegacyMessage, level: "error" });
      return;
    }
    try {
      const owner = report.projectId !== undefined && report.projectId !== null && report.projectId !== "" ? String(report.projectId) : projectId;
      await saveProjectExport(owner, reportFileName(report.id), report.content as string, "text/html;charset=utf-8");
    } catch (error) {
      fail(error);
    }
  };

  const remove = async (report: StoredReport) => {
    if (!window.confirm(`Delete “${report.name}”?`)) return;
    try {
      await deleteReport(report.id);
      setPreview((current) => (current && String(current.id) === String(report.id) ? null : current));
      await reload(projectId || undefined);
    } catch (error) {
      fail(error);
    }
  };

  const columns: TableColumn<StoredReport>[] = [
    {
      id: "name",
      label: "Report",
      sortValue: (report) => (report.name ?? "").toLowerCase(),
      render: (report) => (
        <span className="Reports__name">
          <FileText size={14} aria-hidden />
          {report.name}
        </span>
      ),
    },
    { id: "status", label: "Status", sortValue: (report) => report.status ?? "", render: (report) => report.status },
    { id: "created", label: "Created", sortValue: createdTime, render: createdText },
    {
      id: "actions",
      label: "Actions",
      width: 300,
      render: (report) => (
        <div className="Reports__actions" role="group" aria-label={`Actions for ${report.name}`}>
          <button type="button" className="secondary-button" onClick={() => setPreview(report)}>
            <Eye size={13} aria-hidden />
            Open
          </button>
          <button type="button" className="secondary-button" onClick={() => void download(report)}>
            <Download size={13} aria-hidden />
            Download
          </button>
          <button type="button" className="secondary-button danger" onClick={() => void remove(report)}>
            <Trash2 size={13} aria-hidden />
            Delete
          </button>
        </div>
      ),
    },
  ];

  const count = reports.length;
  return (
    <section className="workspace-page Reports">
      <PageHeader
        kicker="VERIFIED REPORTING"
        title="Reports"
        description={projectId ? "Reports generated for the currently selected project." : "Select a project to view its reports."}
        action={
          <button type="button" className="primary-button" disabled={generating || !projectId} onClick={() => void generate()}>
            {generating ? "Generating…" : "Generate report"}
          </button>
        }
      />
      {message ? (
        <p className={`Reports__message Reports__message--${message.level}`} role={message.level === "error" ? "alert" : "status"}>
          {message.text}
        </p>
      ) : null}
      <DataTable
        title="Project reports"
        subtitle={`${count} ${count === 1 ? "report" : "reports"}`}
        rows={reports}
        columns={columns}
        rowKey={(report) => String(report.id)}
        searchableText={(report) => `${report.name ?? ""} ${report.status ?? ""}`}
        searchPlaceholder="Search reports…"
        pageSizes={[5, 10, 20, 50]}
        initialSort={{ id: "created", direction: "desc" }}
        loading={state.loading ? "Loading reports…" : undefined}
        empty={
          projectId ? (
            <div className="Reports__none">
              <strong>No matching reports</strong>
              <span>Generate a report or change the search phrase.</span>
            </div>
          ) : (
            <div className="Reports__none">
              <strong>Select a project</strong>
              <span>Reports are separated by project.</span>
            </div>
          )
        }
      />
      {preview ? <ReportPreview report={preview} onClose={() => setPreview(null)} onDownload={() => void download(preview)} /> : null}
    </section>
  );
}

// The full-size preview. The stored document is drawn in a frame with an empty sandbox: no
// scripts and no same origin, so a report, which holds crawled text, can never reach the page
// or its command bridge.
function ReportPreview({ report, onClose, onDownload }: { report: StoredReport; onClose: () => void; onDownload: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  useDialogFocus(ref, onClose);
  return (
    <div
      className="modal-backdrop Reports__backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div ref={ref} tabIndex={-1} role="dialog" aria-modal="true" aria-label={report.name} className="Reports__preview">
        <div className="Reports__preview-head">
          <h2 className="Reports__preview-title">{report.name}</h2>
          <button type="button" className="secondary-button" onClick={onDownload}>
            <Download size={13} aria-hidden />
            Download
          </button>
          <button type="button" className="small-modal__close" aria-label="Close preview" onClick={onClose}>
            <X size={16} aria-hidden />
          </button>
        </div>
        {hasContent(report) ? (
          <iframe className="Reports__frame" title={`Preview of ${report.name}`} sandbox="" srcDoc={report.content as string} />
        ) : (
          <p className="Reports__legacy">{kLegacyMessage}</p>
        )}
      </div>
    </div>
  );
}
