// Shared reads of the core and the cloud service, cached as promises keyed by text so that
// concurrent and repeated readers share one call. Lives in page memory only.
import { invoke } from "./invoke";

interface Entry {
  expiresAt: number;
  promise: Promise<unknown>;
}

const promiseCacheEntries = new Map<string, Entry>();

const kIndexerAccessLifetimeMs = 5 * 60 * 1000;
const kRemoteLifetimeMs = 30_000;
const kCrawlPrefixes = [
  "local:latest-crawl:",
  "local:crawls:",
  "local:crawl-views:",
  "local:recommendations:",
];

export function cachedPromise<T>(
  key: string,
  loader: () => Promise<T>,
  lifetimeMs = Number.POSITIVE_INFINITY,
  force = false,
): Promise<T> {
  const now = Date.now();
  const entry = promiseCacheEntries.get(key);
  if (!force && entry && entry.expiresAt > now) return entry.promise as Promise<T>;
  const promise = loader();
  // A failed load is never served again; only this very promise is removed, so the late
  // failure of an older call leaves a newer entry alone.
  promise.catch(() => {
    if (promiseCacheEntries.get(key)?.promise === promise) promiseCacheEntries.delete(key);
  });
  promiseCacheEntries.set(key, { expiresAt: now + lifetimeMs, promise });
  return promise;
}

export const cachedSelectedProject = <T = string | null>(force = false) =>
  cachedPromise("local:selected-project", () => invoke<T>("load_selected_project", {}), undefined, force);

export function primeSelectedProject(projectId: string): void {
  promiseCacheEntries.set("local:selected-project", {
    expiresAt: Number.POSITIVE_INFINITY,
    promise: Promise.resolve(projectId),
  });
}

// Project ids travel as text: a numeric id of the cloud service is sent in its decimal form, and
// both forms share one entry.
type ProjectId = string | number;

export const cachedLatestCrawl = <T = unknown>(projectId: ProjectId, force = false) =>
  cachedProjectRead<T>("local:latest-crawl:", "load_latest_crawl", projectId, force);

export const cachedCrawl = <T = unknown>(crawlId: number, force = false) =>
  cachedPromise(`local:crawl:${crawlId}`, () => invoke<T>("load_crawl", { crawlId }), undefined, force);

export const cachedCrawls = <T = unknown>(projectId: ProjectId, force = false) =>
  cachedProjectRead<T>("local:crawls:", "list_crawls", projectId, force);

export const cachedCrawlViews = <T = unknown>(projectId: ProjectId, force = false) =>
  cachedProjectRead<T>("local:crawl-views:", "list_crawl_views", projectId, force);

export const cachedRecommendations = <T = unknown>(projectId: ProjectId, force = false) =>
  cachedProjectRead<T>("local:recommendations:", "list_recommendations", projectId, force);

function cachedProjectRead<T>(prefix: string, command: string, projectId: ProjectId, force: boolean): Promise<T> {
  const id = String(projectId);
  return cachedPromise(prefix + id, () => invoke<T>(command, { projectId: id }), undefined, force);
}

export const cachedIndexerAccess = <T = unknown>(startUrl: string, force = false) =>
  cachedPromise(
    `local:indexer-access:${startUrl}`,
    () => invoke<T>("inspect_indexer_access", { startUrl }),
    kIndexerAccessLifetimeMs,
    force,
  );

export const cachedRemote = <T>(
  name: string,
  loader: () => Promise<T>,
  lifetimeMs = kRemoteLifetimeMs,
  force = false,
) => cachedPromise(`remote:${name}`, loader, lifetimeMs, force);

function dropWhere(test: (key: string) => boolean): void {
  for (const key of [...promiseCacheEntries.keys()]) if (test(key)) promiseCacheEntries.delete(key);
}

export function invalidateRemoteCache(): void {
  dropWhere((key) => key.startsWith("remote:"));
}

// With a project id the test is a prefix test: projects whose id begins with it are dropped too.
export function invalidateCrawlCache(projectId?: ProjectId): void {
  if (projectId === undefined) {
    dropWhere((key) => key.startsWith("local:crawl:") || kCrawlPrefixes.some((p) => key.startsWith(p)));
  } else {
    dropWhere((key) => kCrawlPrefixes.some((p) => key.startsWith(p + String(projectId))));
  }
}

// For tests: forget every entry.
export function clearPromiseCache(): void {
  promiseCacheEntries.clear();
}
