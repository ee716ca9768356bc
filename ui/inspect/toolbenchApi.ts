// The commands and cloud calls of the Toolbench.
import type { CrawlRow } from "../lib/crawlRow";
import { cloudRequest } from "../lib/cloud";
import { invoke } from "../lib/invoke";
import { cachedLatestCrawl } from "../lib/promiseCache";
import type { HtmlInspection } from "./api";
import { inspectionRequest, type ExtractionSchema, type ExtractionType } from "./toolbenchLogic";

export const loadToolbenchProject = () => invoke<string | null>("load_selected_project", {});

export const loadToolbenchCrawl = (projectId: string) => cachedLatestCrawl<CrawlRow[]>(projectId);

export const inspectForToolbench = (url: string, type: ExtractionType, expression: string) =>
  invoke<HtmlInspection>("inspect_url_html", inspectionRequest(url, type, expression));

export const inspectRendered = (url: string) =>
  invoke<HtmlInspection>("inspect_url_html", { url, renderJavascript: true, extractionScript: null });

export const captureUrlScreenshot = (url: string) => invoke<string>("capture_url_screenshot", { url });

export const listExtractionSchemas = (projectId: string) =>
  cloudRequest<ExtractionSchema[]>(`/extraction-schemas?projectId=${encodeURIComponent(projectId)}`);

export const saveExtractionSchema = (projectId: string, name: string, mode: ExtractionType, expression: string) =>
  cloudRequest<ExtractionSchema>("/extraction-schemas", {
    method: "POST",
    body: JSON.stringify({ projectId: numericId(projectId), name: name.trim(), mode, expression }),
  });

export const deleteExtractionSchema = (schemaId: string) =>
  cloudRequest<void>(`/extraction-schemas/${encodeURIComponent(schemaId)}`, { method: "DELETE" });

// The service numbers its projects; an id that is not a number travels as it is.
function numericId(projectId: string): number | string {
  const number = Number(projectId);
  return projectId.trim() !== "" && Number.isFinite(number) ? number : projectId;
}
