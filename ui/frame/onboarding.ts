// What the first-run wizard and the Projects view share: the website-root check, the per-project
// Google setup status, the wizard's draft and completion records in local storage, and the
// Google property choices in both of the service's reply shapes.
import type { SelectOption } from "../lib/kit/SelectMenu";
import { loadProjectGoogleProperties, type CloudProject } from "./api";

export type RootCheck = { ok: true; value: string } | { ok: false; error: string };

export const DOMAIN_LABEL_PATTERN = /^[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?$/;
const kSchemePattern = /^[a-z][a-z0-9+.-]*:\/\//i;
const kIpv4Label = /^\d{1,3}$/;
const kPublicDomainMessage = "Enter a valid public domain, for example example.com.";

function isDottedIpv4(labels: string[]): boolean {
  return labels.length === 4 && labels.every((label) => kIpv4Label.test(label) && Number(label) <= 255);
}

// The origin of a website root ("example.com" → "https://example.com"), or the message saying
// why the text is not one.
export function validateWebsiteRoot(text: string): RootCheck {
  const trimmed = text.trim();
  if (trimmed === "") return { ok: false, error: "Website domain is required." };
  if (/\s/.test(trimmed)) return { ok: false, error: "Enter a URL without spaces." };
  const withScheme = kSchemePattern.test(trimmed) ? trimmed : `https://${trimmed}`;
  let url: URL;
  try {
    url = new URL(withScheme);
  } catch {
    return { ok: false, error: "Enter a valid website URL, for example https://example.com." };
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") {
    return { ok: false, error: "Website URL must use http:// or https://." };
  }
  if (url.username !== "" || url.password !== "") {
    return { ok: false, error: "Website URL cannot contain a username or password." };
  }
  if (url.pathname !== "/" || url.search !== "" || url.hash !== "") {
    return { ok: false, error: "Enter the website root without a path, query or fragment." };
  }
  const labels = url.hostname.toLowerCase().split(".");
  if (isDottedIpv4(labels) || labels.length < 2 || !labels.every((label) => DOMAIN_LABEL_PATTERN.test(label))) {
    return { ok: false, error: kPublicDomainMessage };
  }
  return { ok: true, value: url.origin };
}

// The address a crawl of the project starts at.
export function startUrlOf(domain: string): string {
  return /^https?:\/\//i.test(domain) ? domain : `https://${domain}`;
}

export interface GoogleSetupStatus {
  gsc: boolean;
  ga4: boolean;
  configured: boolean;
  completed: number;
  total: number;
}

export function googleSetupOf(gscProperty: string, ga4Property: string): GoogleSetupStatus {
  const gsc = gscProperty.trim() !== "";
  const ga4 = ga4Property.trim() !== "";
  const completed = Number(gsc) + Number(ga4);
  return { gsc, ga4, completed, total: 2, configured: completed === 2 };
}

export async function loadGoogleSetupStatus(projectId: string | number): Promise<GoogleSetupStatus> {
  try {
    const properties = await loadProjectGoogleProperties(String(projectId));
    return googleSetupOf(String(properties?.gscProperty ?? ""), String(properties?.ga4Property ?? ""));
  } catch {
    return googleSetupOf("", "");
  }
}

// Local storage of the wizard.
export const ONBOARDING_DRAFT_KEY = "seo-onboarding-draft-v1";
export const onboardingStatusKey = (projectId: string | number) => `seo-onboarding-status-v2-${projectId}`;
export const googleConnectionKey = (projectId: string | number) => `seo-onboarding-google-connections-v1-${projectId}`;
export const serpDoneKey = (projectId: string | number) => `seo-onboarding-serp-${projectId}`;

export interface OnboardingDraft {
  projectId?: number;
  step: number;
  projectName: string;
  domain: string;
  gscProperty: string;
  ga4Property: string;
  serpQuery: string;
}

export interface IntegrationState {
  gsc: boolean;
  ga4: boolean;
  crawl: boolean;
  serp: boolean;
  gscProperty: string;
  ga4Property: string;
}

export const ONBOARDING_DEFAULTS: { integration: IntegrationState; draft: OnboardingDraft } = {
  integration: { gsc: false, ga4: false, crawl: false, serp: false, gscProperty: "", ga4Property: "" },
  draft: { step: 0, projectName: "", domain: "", gscProperty: "", ga4Property: "", serpQuery: "" },
};

function readJson(key: string): unknown {
  try {
    const text = localStorage.getItem(key);
    return text === null ? null : JSON.parse(text);
  } catch {
    return null;
  }
}

function writeJson(key: string, value: unknown): void {
  try {
    localStorage.setItem(key, JSON.stringify(value));
  } catch {
    // Storage full or unavailable: the wizard keeps working from memory.
  }
}

const textOr = (value: unknown) => (typeof value === "string" ? value : "");

export function loadOnboardingDraft(): OnboardingDraft {
  const stored = readJson(ONBOARDING_DRAFT_KEY);
  if (!stored || typeof stored !== "object" || Array.isArray(stored)) return { ...ONBOARDING_DEFAULTS.draft };
  const record = stored as Record<string, unknown>;
  const draft: OnboardingDraft = {
    step: 0,
    projectName: textOr(record.projectName),
    domain: textOr(record.domain),
    gscProperty: textOr(record.gscProperty),
    ga4Property: textOr(record.ga4Property),
    serpQuery: textOr(record.serpQuery),
  };
  const id = typeof record.projectId === "string" && record.projectId.trim() !== "" ? Number(record.projectId) : record.projectId;
  if (typeof id === "number" && Number.isFinite(id)) draft.projectId = id;
  const step = typeof record.step === "string" && record.step.trim() !== "" ? Number(record.step) : record.step;
  if (typeof step === "number" && Number.isFinite(step)) draft.step = Math.min(3, Math.max(0, Math.trunc(step)));
  return draft;
}

export function saveOnboardingDraft(draft: OnboardingDraft): void {
  writeJson(ONBOARDING_DRAFT_KEY, draft);
}

export function clearOnboardingDraft(): void {
  try {
    localStorage.removeItem(ONBOARDING_DRAFT_KEY);
  } catch {
    // Nothing stored to clear.
  }
}

// Whether the draft was written for this project: a draft without a project belongs to any.
export function draftBelongsTo(draft: OnboardingDraft, projectId: string | number | undefined): boolean {
  return draft.projectId === undefined || (projectId !== undefined && String(draft.projectId) === String(projectId));
}

export interface GoogleConnectionCache {
  gsc: boolean;
  ga4: boolean;
  verifiedAt?: string;
}

export function loadGoogleConnectionCache(projectId: string | number): GoogleConnectionCache {
  const stored = readJson(googleConnectionKey(projectId));
  if (!stored || typeof stored !== "object") return { gsc: false, ga4: false };
  const record = stored as Record<string, unknown>;
  const cache: GoogleConnectionCache = { gsc: record.gsc === true, ga4: record.ga4 === true };
  if (typeof record.verifiedAt === "string") cache.verifiedAt = record.verifiedAt;
  return cache;
}

export function saveGoogleConnectionCache(projectId: string | number, flags: { gsc: boolean; ga4: boolean }): void {
  writeJson(googleConnectionKey(projectId), { gsc: flags.gsc, ga4: flags.ga4, verifiedAt: new Date().toISOString() });
}

export function isOnboardingComplete(projectId: string | number | undefined | null): boolean {
  if (projectId === undefined || projectId === null || String(projectId) === "") return false;
  const stored = readJson(onboardingStatusKey(projectId));
  return !!stored && typeof stored === "object" && (stored as { complete?: unknown }).complete === true;
}

export function markOnboardingComplete(project: CloudProject): void {
  writeJson(onboardingStatusKey(project.id), {
    complete: true,
    projectId: project.id,
    domain: project.domain ?? "",
    completedAt: new Date().toISOString(),
  });
}

export function anyProjectOnboarded(projects: CloudProject[]): boolean {
  if (typeof localStorage === "undefined") return false;
  return projects.some((project) => isOnboardingComplete(project.id));
}

// Property choices from the service's replies: Search Console lists `siteEntry`; GA4 lists
// `properties`, or account summaries with their property summaries.
export function gscOptionsOf(reply: unknown): SelectOption[] {
  const entries = (reply as { siteEntry?: unknown } | null)?.siteEntry;
  if (!Array.isArray(entries)) return [];
  return entries
    .filter((entry) => entry && typeof entry === "object")
    .map((entry: { siteUrl?: unknown; permissionLevel?: unknown }) => ({
      value: String(entry.siteUrl ?? ""),
      label: String(entry.siteUrl ?? ""),
      description: entry.permissionLevel === undefined ? undefined : String(entry.permissionLevel),
    }));
}

export function ga4OptionsOf(reply: unknown): SelectOption[] {
  const record = (reply ?? {}) as { properties?: unknown; accountSummaries?: unknown };
  if (Array.isArray(record.properties)) return record.properties as SelectOption[];
  if (!Array.isArray(record.accountSummaries)) return [];
  return record.accountSummaries.flatMap((account: { displayName?: unknown; propertySummaries?: unknown }) =>
    Array.isArray(account?.propertySummaries)
      ? account.propertySummaries.map((property: { property?: unknown; displayName?: unknown }) => ({
          value: String(property?.property ?? ""),
          label: String(property?.displayName ?? ""),
          description: account.displayName === undefined ? undefined : String(account.displayName),
        }))
      : [],
  );
}
