// The old-to-new migration map: pasted old URLs paired by position with the latest crawl's rows.
import { Download } from "lucide-react";
import { useMemo } from "react";
import type { CrawlRow } from "../lib/crawlRow";
import { downloadBlob } from "./downloads";
import { buildMigrationCsv, migrationPairs } from "./toolbenchLogic";

export interface MigrationAuditProps {
  urlText: string;
  setUrlText: (text: string) => void;
  rows: CrawlRow[];
}

export function MigrationAudit({ urlText, setUrlText, rows }: MigrationAuditProps) {
  const pairs = useMemo(() => migrationPairs(urlText, rows), [urlText, rows]);
  return (
    <section className="panel Toolbench__panel" aria-label="Migration">
      <div className="panel-heading">
        <h2 className="Toolbench__heading">Old-to-new URL migration map</h2>
        <button
          type="button"
          className="secondary-button"
          onClick={() => downloadBlob("migration-map.csv", buildMigrationCsv(pairs), "text/csv")}
        >
          <Download size={15} aria-hidden />
          Export map
        </button>
      </div>
      <p className="Toolbench__hint">Paste old URLs in the intended order. They are paired with the latest crawl for redirect/canonical review.</p>
      <textarea
        rows={9}
        aria-label="Old URLs"
        placeholder="Old URLs, one per line"
        value={urlText}
        onChange={(event) => setUrlText(event.target.value)}
      />
      {pairs.length > 0 ? (
        <div className="Toolbench__scroll">
          <table className="Toolbench__table" aria-label="Migration map">
            <thead>
              <tr>
                <th>Old URL</th>
                <th>New URL</th>
                <th>Status</th>
                <th>Canonical</th>
              </tr>
            </thead>
            <tbody>
              {pairs.map((pair, index) => (
                <tr key={index}>
                  <td>{pair.old}</td>
                  <td>{pair.next === "" ? "Unmapped" : pair.next}</td>
                  <td>{pair.status === 0 ? "—" : pair.status}</td>
                  <td>{pair.canonical === "" ? "Missing" : pair.canonical}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      ) : null}
    </section>
  );
}
