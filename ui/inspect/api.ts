// The command the URL inspector drawer uses.
import { invoke } from "../lib/invoke";

export interface RedirectHop {
  url: string;
  status: number;
  location: string;
}

export interface HtmlInspection {
  sourceHtml: string;
  renderedHtml: string;
  finalUrl: string;
  redirectChain: RedirectHop[];
  extractionResult: unknown;
}

export const inspectUrlHtml = (url: string) =>
  invoke<HtmlInspection>("inspect_url_html", { url, renderJavascript: true, extractionScript: null });
