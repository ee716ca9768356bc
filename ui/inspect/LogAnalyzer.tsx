// Search-bot hits and error responses counted in pasted server-log lines, in the page only.
import { useMemo } from "react";
import { summarizeLog } from "./toolbenchLogic";

export function LogAnalyzer({ text, setText }: { text: string; setText: (text: string) => void }) {
  const summary = useMemo(() => summarizeLog(text), [text]);
  const figures: [number, string][] = [
    [summary.lines, "requests"],
    [summary.bots, "search bot hits"],
    [summary.google, "Googlebot hits"],
    [summary.errors, "4xx/5xx responses"],
  ];
  return (
    <section className="panel Toolbench__panel" aria-label="Log Analyzer">
      <h2 className="Toolbench__heading">Server log analyzer</h2>
      <p className="Toolbench__hint">Paste Apache/Nginx combined logs. Processing stays local.</p>
      <textarea rows={12} aria-label="Server log lines" spellCheck={false} value={text} onChange={(event) => setText(event.target.value)} />
      <div className="Toolbench__figures">
        {figures.map(([value, label]) => (
          <div key={label} className="Toolbench__figure" role="group" aria-label={label}>
            <strong>{value}</strong>
            <span>{label}</span>
          </div>
        ))}
      </div>
      {summary.latest.length > 0 ? (
        <ol className="Toolbench__log-lines" aria-label="Latest search bot hits">
          {summary.latest.map((line, index) => (
            <li key={index}>{line}</li>
          ))}
        </ol>
      ) : null}
    </section>
  );
}
