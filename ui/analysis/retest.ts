// Re-checking one backlog item live: its affected URLs are fetched again one at a time, each
// raced against a time limit, until the first URL where the issue is still detected.
import type { CrawlRow } from "../crawl/api";
import { messageOf } from "../lib/loadable";
import { RECOMMENDATION_CATALOGUE, type BacklogItem } from "./backlog";

export type RetestStatus = "Fixed" | "Still detected" | "Check failed";

export interface RetestResult {
  url: string;
  status: RetestStatus;
  httpStatus?: number;
  evidence: string;
}

export const kRetestTimeoutMs = 22_000;
export const kRetestTimeoutMessage = "Fresh URL check timed out after 22 seconds";

// Whether a freshly fetched row still shows the item's issue: by class and type when the item
// has both, by the catalogue check of the same id for a catalogue item, otherwise never.
export function stillDetected(item: BacklogItem, row: CrawlRow): boolean {
  if (item.issueClass && item.issueType) return (row.issues?.[item.issueClass] ?? []).includes(item.issueType);
  const entry = RECOMMENDATION_CATALOGUE.find((candidate) => candidate.id === item.id);
  return entry ? entry.affects(row) : false;
}

export function retestVerdict(item: BacklogItem, url: string, row: CrawlRow): RetestResult {
  if (stillDetected(item, row)) {
    const label = `${item.issueClass || "SEO"}: ${item.issueType || item.title}`;
    return { url, status: "Still detected", httpStatus: row.status, evidence: `${label} is present in fresh crawl evidence.` };
  }
  return { url, status: "Fixed", httpStatus: row.status, evidence: "The issue was not found in fresh crawl evidence." };
}

// Settles with the check's row, or fails with the time-out message when the limit passes first.
// The check itself keeps running: the core has no way to cancel it.
export function raceCheck<T>(check: Promise<T>, timeoutMs = kRetestTimeoutMs): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const expiry = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(kRetestTimeoutMessage)), timeoutMs);
  });
  return Promise.race([check, expiry]).finally(() => clearTimeout(timer));
}

export interface RetestRun {
  results: RetestResult[];
  stoppedOnDetection: boolean;
}

// Checks the item's URLs in order and reports each result (with the row, when one came back) as
// it arrives; stops after the first "Still detected".
export async function runRetest(
  item: BacklogItem,
  check: (url: string) => Promise<CrawlRow>,
  onResult: (result: RetestResult, row: CrawlRow | null) => void,
  timeoutMs = kRetestTimeoutMs,
): Promise<RetestRun> {
  const results: RetestResult[] = [];
  for (const url of item.urls) {
    let result: RetestResult;
    let row: CrawlRow | null = null;
    try {
      row = await raceCheck(check(url), timeoutMs);
      result = retestVerdict(item, url, row);
    } catch (error) {
      result = { url, status: "Check failed", evidence: messageOf(error) };
    }
    results.push(result);
    onResult(result, row);
    if (result.status === "Still detected") return { results, stoppedOnDetection: true };
  }
  return { results, stoppedOnDetection: false };
}
