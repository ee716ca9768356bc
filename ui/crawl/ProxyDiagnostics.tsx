// Under "Proxy URLs": test every proxy of the list against one target (the start URL unless
// another is given), show each one's answer, and list the project's running figures per proxy,
// best first, with "Clear".
import { Activity, Eraser } from "lucide-react";
import { useState } from "react";
import { clearProxyHealth, diagnoseProxyPool, listProxyHealth, type ProxyDiagnostic, type ProxyHealth } from "./api";
import { savedAtText } from "./configProfiles";
import { latencyText, rateText } from "./sessionLogic";
import { useAction } from "./useAction";
import { useProjectRows } from "./useProjectRows";

function ResultsTable({ results }: { results: ProxyDiagnostic[] }) {
  return (
    <table className="crawl-mini-table" aria-label="Proxy test results">
      <thead>
        <tr>
          <th scope="col">Proxy</th>
          <th scope="col">Result</th>
          <th scope="col">Status</th>
          <th scope="col">Time</th>
          <th scope="col">Error</th>
        </tr>
      </thead>
      <tbody>
        {results.map((result, index) => (
          <tr key={`${index}-${result.proxy}`}>
            <td>{result.proxy}</td>
            <td className={result.reachable ? "crawl-mini-table__good" : "crawl-mini-table__bad"}>
              {result.reachable ? "Reachable" : "Failed"}
            </td>
            <td>{result.status === 0 ? "—" : result.status}</td>
            <td>{latencyText(result.latencyMs)}</td>
            <td className="crawl-mini-table__error">{result.error}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function HealthTable({ rows }: { rows: ProxyHealth[] }) {
  return (
    <table className="crawl-mini-table" aria-label="Proxy health">
      <thead>
        <tr>
          <th scope="col">Proxy</th>
          <th scope="col">Tests</th>
          <th scope="col">Success rate</th>
          <th scope="col">Average time</th>
          <th scope="col">Last status</th>
          <th scope="col">Last error</th>
          <th scope="col">Last tested</th>
        </tr>
      </thead>
      <tbody>
        {rows.map((row) => (
          <tr key={row.proxy}>
            <td>{row.proxy}</td>
            <td>{`${row.successes} of ${row.attempts}`}</td>
            <td>{rateText(row.successRate)}</td>
            <td>{latencyText(row.averageLatencyMs)}</td>
            <td>{row.lastStatus === 0 ? "—" : row.lastStatus}</td>
            <td className="crawl-mini-table__error">{row.lastError}</td>
            <td>{savedAtText(row.updatedAt)}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

export function ProxyDiagnostics({ projectId, proxyUrls, startUrl }: { projectId: string; proxyUrls: string; startUrl: string }) {
  const [target, setTarget] = useState("");
  const [results, setResults] = useState<ProxyDiagnostic[] | null>(null);
  const [health, reload] = useProjectRows(projectId, listProxyHealth);
  const test = useAction();
  const clear = useAction();
  const targetUrl = target.trim() === "" ? startUrl.trim() : target.trim();

  const runTest = () =>
    test.run(async () => {
      setResults(null);
      setResults(await diagnoseProxyPool(projectId, proxyUrls, targetUrl));
      await reload();
    });
  const runClear = () =>
    clear.run(async () => {
      await clearProxyHealth(projectId);
      await reload();
    });

  return (
    <section className="crawl-proxies" aria-label="Proxy test">
      <div className="crawl-proxies__bar">
        <label className="crawl-field crawl-field--profile">
          <span className="crawl-field__label">Proxy test URL</span>
          <input value={target} placeholder={startUrl.trim() || "https://example.com/"} onChange={(e) => setTarget(e.target.value)} />
        </label>
        <button type="button" className="secondary-button" disabled={test.busy} onClick={runTest}>
          <Activity size={15} aria-hidden />
          {test.busy ? "Testing proxies…" : "Test proxies"}
        </button>
      </div>
      {test.error ? (
        <div className="form-error" role="alert">
          {test.error}
        </div>
      ) : null}
      {results ? <ResultsTable results={results} /> : null}
      <div className="crawl-proxies__head">
        <h3 className="crawl-profiles__title">Proxy health</h3>
        <button
          type="button"
          className="text-button"
          disabled={clear.busy || health.status !== "ready" || health.value.length === 0}
          onClick={runClear}
        >
          <Eraser size={14} aria-hidden />
          Clear
        </button>
      </div>
      {clear.error ? (
        <div className="form-error" role="alert">
          {clear.error}
        </div>
      ) : null}
      {health.status === "loading" ? <div className="crawl-profiles__empty">Loading proxy health…</div> : null}
      {health.status === "failed" ? (
        <div className="form-error" role="alert">
          {health.message}
        </div>
      ) : null}
      {health.status === "ready" && health.value.length === 0 ? (
        <div className="crawl-profiles__empty">No proxy tests recorded for this project yet.</div>
      ) : null}
      {health.status === "ready" && health.value.length > 0 ? <HealthTable rows={health.value} /> : null}
    </section>
  );
}
