// Pure helpers of the Projects view: dates, the duplicate-website check and the removal of a
// deleted project's browser storage.
import type { CloudProject } from "./api";

export function formatDateTime(value: string | undefined | null): string {
  if (!value) return "—";
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return "—";
  return new Intl.DateTimeFormat(undefined, { dateStyle: "medium", timeStyle: "short" }).format(date);
}

function hostOf(domain: string | undefined): string | null {
  if (!domain) return null;
  try {
    return new URL(domain).host.toLowerCase();
  } catch {
    return null;
  }
}

// Whether a listed project already has the website of `origin`: hosts are compared in lower case,
// so a website that differs only in scheme or letter case counts; domains that do not parse are
// skipped.
export function hasProjectWithHost(projects: CloudProject[], origin: string): boolean {
  const wanted = hostOf(origin);
  return wanted !== null && projects.some((project) => hostOf(project.domain) === wanted);
}

const kProjectKeys = [
  (id: string) => `tracked-keywords:${id}`,
  (id: string) => `seo-lighthouse-custom-urls:${id}`,
  (id: string) => `seo-onboarding-status-v1-${id}`,
  (id: string) => `seo-onboarding-status-v2-${id}`,
  (id: string) => `seo-onboarding-google-connections-v1-${id}`,
  (id: string) => `seo-onboarding-google-skipped-${id}`,
  (id: string) => `seo-onboarding-serp-${id}`,
  (id: string) => `research-content-opportunities-${id}`,
  (id: string) => `seo-cluster-analysis-${id}`,
];

function parsed(storage: Storage, key: string): { ok: true; value: unknown } | { ok: false } {
  const text = storage.getItem(key);
  if (text === null) return { ok: false };
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false };
  }
}

const sameId = (value: unknown, id: string) => value !== undefined && value !== null && String(value) === id;

// Removes what the browser keeps for one project. Another project's draft and a results list that
// does not parse are left alone.
export function clearProjectBrowserStorage(projectId: string | number, storage: Storage = localStorage): void {
  const id = String(projectId);
  for (const key of kProjectKeys) storage.removeItem(key(id));
  const draft = parsed(storage, "seo-onboarding-draft-v1");
  if (draft.ok && draft.value && typeof draft.value === "object" && sameId((draft.value as { projectId?: unknown }).projectId, id)) {
    storage.removeItem("seo-onboarding-draft-v1");
  }
  const results = parsed(storage, "seo-local-lighthouse-results");
  if (results.ok && Array.isArray(results.value)) {
    const kept = results.value.filter((entry) => !(entry && typeof entry === "object" && sameId((entry as { projectId?: unknown }).projectId, id)));
    storage.setItem("seo-local-lighthouse-results", JSON.stringify(kept));
  }
}

// The project that stays selected after `deletedId` is gone: the stored one when it is another
// listed project, else the first remaining one, else none.
export function nextSelectedProject(stored: string, deletedId: string, remaining: CloudProject[]): string {
  if (stored !== "" && stored !== deletedId && remaining.some((project) => String(project.id) === stored)) return stored;
  return remaining.length > 0 ? String(remaining[0].id) : "";
}
