// Export of the Site Crawl table: every row of the current tab and filters, read page by page,
// narrowed by the chosen segment, written as one document.
import type { ExportFormat } from "../lib/kit/ExportDropdown";
import { buildTableExport } from "../lib/kit/tableExport";
import { saveProjectExport } from "../lib/projectExport";
import { getLiveCrawlPage, loadCrawlPage, type CrawlPageQuery, type CrawlRow, type CrawlSegment } from "./api";
import { EXPORT_HEADERS, exportCells, exportKind, segmentMatches } from "./crawlLogic";

const kExportPage = 500;

export async function collectRows(
  source: { kind: "live"; projectId: string } | { kind: "saved"; query: CrawlPageQuery },
): Promise<CrawlRow[]> {
  const rows: CrawlRow[] = [];
  for (let offset = 0; ; offset += kExportPage) {
    const page =
      source.kind === "live"
        ? await getLiveCrawlPage(source.projectId, offset, kExportPage)
        : await loadCrawlPage({ ...source.query, offset, limit: kExportPage });
    rows.push(...page.rows);
    if (page.rows.length === 0 || offset + kExportPage >= page.total) return rows;
  }
}

export async function exportCrawlTable(
  projectId: string,
  tab: string,
  rows: CrawlRow[],
  segment: CrawlSegment | null,
  format: ExportFormat,
): Promise<string> {
  const chosen = segment ? rows.filter((row) => segmentMatches(row, segment)) : rows;
  const document = buildTableExport(`Site Crawl: ${tab}`, EXPORT_HEADERS, chosen.map(exportCells), format);
  return saveProjectExport(projectId, `corvane-seo-${exportKind(tab)}.${document.extension}`, document.content, document.mimeType);
}
