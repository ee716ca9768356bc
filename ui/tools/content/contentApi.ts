// The cloud-service calls and core reads of the writing desk and the content grade.
import { cloudRequest } from "../../lib/cloud";
import { invoke } from "../../lib/invoke";
import { cachedLatestCrawl } from "../../lib/promiseCache";
import type { BrandVoiceProfile } from "./contentGrade";
import type { InventoryRow } from "./contentGates";

export interface ContentDocument {
  id: string | number;
  title: string;
  stage: string;
  version: number;
  updatedAt: string;
  body: string;
}

export const loadSelectedProject = async () => (await invoke<string | null>("load_selected_project", {})) ?? "";

export const loadCrawlRows = async (projectId: string) => {
  const rows = await cachedLatestCrawl<InventoryRow[]>(projectId);
  return Array.isArray(rows) ? rows : [];
};

export async function listContent(): Promise<ContentDocument[]> {
  const list = await cloudRequest<ContentDocument[]>("/content");
  return Array.isArray(list) ? list : [];
}

export async function generateText(task: string, topic: string, context: string): Promise<string> {
  const reply = await cloudRequest<{ content?: string }>("/ai/generate", {
    method: "POST",
    body: JSON.stringify({ task, topic, context, language: "English" }),
  });
  return typeof reply?.content === "string" ? reply.content : "";
}

export const saveContentVersion = (body: Record<string, unknown>) =>
  cloudRequest<Partial<ContentDocument> | undefined>("/content", { method: "POST", body: JSON.stringify(body) });

export const publishContent = (id: string | number) =>
  cloudRequest(`/content/${encodeURIComponent(String(id))}/publish`, { method: "POST" });

export const loadBrandVoice = (projectId: string) =>
  cloudRequest<Partial<BrandVoiceProfile>>(`/brand-voice?projectId=${encodeURIComponent(projectId)}`);

export const saveBrandVoice = (projectId: string, profile: BrandVoiceProfile) =>
  cloudRequest<BrandVoiceProfile>(`/brand-voice?projectId=${encodeURIComponent(projectId)}`, {
    method: "PUT",
    body: JSON.stringify(profile),
  });

export async function searchResultLinks(query: string): Promise<string[]> {
  const reply = await cloudRequest<{ organic?: { link?: unknown }[] }>(`/serp/search?q=${encodeURIComponent(query)}`);
  const organic = Array.isArray(reply?.organic) ? reply.organic : [];
  return organic.map((result) => (typeof result?.link === "string" ? result.link : ""));
}

// The page's source as the core fetched it, without rendering.
export async function fetchSourceHtml(url: string): Promise<string> {
  const inspection = await invoke<{ sourceHtml?: string }>("inspect_url_html", { url, renderJavascript: false });
  return inspection?.sourceHtml ?? "";
}

// An error as text: an error object's name, a colon and its message; a command's message as is.
export function errorText(error: unknown): string {
  if (error instanceof Error) return `${error.name}: ${error.message}`;
  return typeof error === "string" ? error : String(error);
}
