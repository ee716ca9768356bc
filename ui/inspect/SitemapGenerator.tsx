// The XML sitemap of the latest crawl's indexable HTML pages.
import { Download } from "lucide-react";
import { useMemo } from "react";
import type { CrawlRow } from "../lib/crawlRow";
import { downloadBlob } from "./downloads";
import { buildSitemapXml, sitemapRows } from "./toolbenchLogic";

export function SitemapGenerator({ rows }: { rows: CrawlRow[] }) {
  const xml = useMemo(() => buildSitemapXml(rows), [rows]);
  const count = useMemo(() => sitemapRows(rows).length, [rows]);
  return (
    <section className="panel Toolbench__panel" aria-label="Sitemap">
      <div className="panel-heading">
        <div>
          <h2 className="Toolbench__heading">XML sitemap generator</h2>
          <p className="Toolbench__hint">{count} eligible URLs</p>
        </div>
        <button type="button" className="secondary-button" onClick={() => downloadBlob("sitemap.xml", xml, "application/xml")}>
          <Download size={15} aria-hidden />
          Download XML
        </button>
      </div>
      <pre className="Toolbench__pre" aria-label="Sitemap XML">
        {xml}
      </pre>
    </section>
  );
}
