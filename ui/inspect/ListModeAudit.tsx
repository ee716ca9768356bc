// The panel List Mode and Extraction share: the URL list, the run button with its export, and
// the results table. Extraction puts its controls between the list and the button.
import { Play } from "lucide-react";
import type { ReactNode } from "react";
import { ExportDropdown, type ExportFormat } from "../lib/kit/ExportDropdown";
import type { ResultRow } from "./toolbenchLogic";

export interface ListModeAuditProps {
  extraction: boolean;
  urlText: string;
  setUrlText: (text: string) => void;
  results: ResultRow[];
  running: boolean;
  canRun: boolean;
  run: () => void;
  valueHeading: string;
  onExport: (format: ExportFormat) => void;
  exportDisabled: boolean;
  children?: ReactNode;
}

export function ListModeAudit({
  extraction,
  urlText,
  setUrlText,
  results,
  running,
  canRun,
  run,
  valueHeading,
  onExport,
  exportDisabled,
  children,
}: ListModeAuditProps) {
  return (
    <section className="panel Toolbench__panel" aria-label={extraction ? "Extraction" : "List Mode"}>
      <h2 className="Toolbench__heading">
        {extraction ? "Custom CSS, XPath & regex extraction" : "Audit an explicit URL list"}
      </h2>
      <label className="Toolbench__field">
        <span className="field-label">URLs, one per line</span>
        <textarea rows={8} value={urlText} onChange={(event) => setUrlText(event.target.value)} />
      </label>
      {children}
      <div className="form-actions">
        <button type="button" className="primary-button" disabled={running || urlText.trim() === "" || !canRun} onClick={run}>
          <Play size={15} aria-hidden />
          {running ? `Processing ${results.length}…` : "Inspect URLs"}
        </button>
        <ExportDropdown onExport={onExport} disabled={exportDisabled || results.length === 0} />
      </div>
      {results.length > 0 ? <ResultsTable rows={results} valueHeading={valueHeading} /> : null}
    </section>
  );
}

function ResultsTable({ rows, valueHeading }: { rows: ResultRow[]; valueHeading: string }) {
  return (
    <div className="Toolbench__scroll">
      <table className="Toolbench__table" aria-label="Inspection results">
        <thead>
          <tr>
            <th>Input URL</th>
            <th>Status</th>
            <th>Final URL</th>
            <th>Title</th>
            <th>Canonical</th>
            <th>{valueHeading}</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((row, index) => (
            <tr key={index}>
              <td>{row.url}</td>
              <td>
                <span className={`Toolbench__status${row.status === 0 || row.status >= 400 ? " Toolbench__status--bad" : row.status >= 300 ? " Toolbench__status--redirect" : ""}`}>
                  {row.status}
                </span>
              </td>
              <td>{row.finalUrl}</td>
              <td>{row.title}</td>
              <td>{row.canonical}</td>
              <td className="Toolbench__value">{row.value}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
