// The crawl form of a project (start URL, URL limit and crawl settings), kept in the page's local
// storage per project so that it survives leaving the view and a reload, and the checks made on
// it before a job starts.
import { useCallback, useEffect, useState } from "react";
import { DEFAULT_CONFIG, type CrawlConfigForm } from "./crawlLogic";

export interface CrawlForm {
  startUrl: string;
  limit: string;
  config: CrawlConfigForm;
}

export const kDefaultLimit = "500";
const kKeyPrefix = "quillon-crawl-form:";

// The project's domain as a start URL: a bare host gets https, and the root path is written out.
// Empty for a domain that is not a usable web address.
export function startUrlFromDomain(domain: string | undefined): string {
  const text = (domain ?? "").trim();
  if (text === "") return "";
  const withScheme = /^[a-z][a-z0-9+.-]*:\/\//i.test(text) ? text : `https://${text}`;
  try {
    const url = new URL(withScheme);
    return url.protocol === "http:" || url.protocol === "https:" ? url.href : "";
  } catch {
    return "";
  }
}

function asText(value: unknown, fallback: string): string {
  return typeof value === "string" ? value : fallback;
}

// What is stored for the project, over the defaults; a stored form that does not read falls back
// to them. An empty start URL takes the project's domain.
export function readCrawlForm(storage: Storage, projectId: string, domain?: string): CrawlForm {
  let stored: Partial<CrawlForm> = {};
  try {
    const parsed: unknown = JSON.parse(storage.getItem(kKeyPrefix + projectId) ?? "{}");
    if (parsed && typeof parsed === "object") stored = parsed as Partial<CrawlForm>;
  } catch {
    stored = {};
  }
  const config: CrawlConfigForm = { ...DEFAULT_CONFIG };
  const storedConfig: Record<string, unknown> =
    stored.config && typeof stored.config === "object" ? (stored.config as unknown as Record<string, unknown>) : {};
  for (const key of Object.keys(DEFAULT_CONFIG) as (keyof CrawlConfigForm)[]) {
    const value = storedConfig[key];
    if (typeof value === typeof DEFAULT_CONFIG[key]) (config as unknown as Record<string, unknown>)[key] = value;
  }
  const startUrl = asText(stored.startUrl, "");
  return {
    startUrl: startUrl.trim() === "" ? startUrlFromDomain(domain) : startUrl,
    limit: asText(stored.limit, kDefaultLimit),
    config,
  };
}

// The login form fields (passwords, as a rule) and the cookies (a captured session is as good as
// a password) are never written to the page's storage: they live in the form while the view is
// open, and in an authentication profile's keyring entry.
export function writeCrawlForm(storage: Storage, projectId: string, form: CrawlForm): void {
  try {
    const kept = { ...form, config: { ...form.config, loginFields: "", cookies: "" } };
    storage.setItem(kKeyPrefix + projectId, JSON.stringify(kept));
  } catch {
    // A full or refused storage only costs the remembered form.
  }
}

// The message shown next to the start URL field, or empty when a job may start with it.
export function startUrlProblem(text: string): string {
  const trimmed = text.trim();
  if (trimmed === "") return "Enter the start URL of the crawl";
  let url: URL;
  try {
    url = new URL(trimmed);
  } catch {
    return "Enter a valid absolute URL";
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return "Only HTTP(S) URLs are allowed";
  if (url.hostname === "") return "Enter a valid absolute URL";
  return "";
}

// The form of the project, written back on every change.
export function useCrawlForm(projectId: string, domain: string | undefined) {
  const [form, setForm] = useState<CrawlForm>(() => readCrawlForm(window.localStorage, projectId, domain));
  useEffect(() => writeCrawlForm(window.localStorage, projectId, form), [projectId, form]);
  const update = useCallback((change: Partial<CrawlForm>) => setForm((current) => ({ ...current, ...change })), []);
  return [form, update] as const;
}
