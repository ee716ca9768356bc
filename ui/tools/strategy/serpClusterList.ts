// The keyword list of the last Cluster Lab run, kept in local storage for the whole application
// (not per project): the Cluster Lab view writes it at the end of every run, and the site strategy
// reads it as SERP evidence.

export type KeywordIntent = "Commercial" | "Tool" | "Informational";

// One looked-up keyword: its intent and the links of its first 10 organic results, in result
// order, each without one trailing "/".
export interface ClusterKeyword {
  keyword: string;
  intent: KeywordIntent;
  urls: string[];
}

export const kSerpClustersKey = "quillon-serp-clusters";

function browserStorage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

// A missing entry, text that does not parse or a value that is not a list reads as an empty list;
// entries are repaired field by field so that a hand-edited entry cannot break a reader.
export function readSerpClusterList(storage: Storage | null = browserStorage()): ClusterKeyword[] {
  let parsed: unknown;
  try {
    const text = storage?.getItem(kSerpClustersKey);
    if (!text) return [];
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed
    .filter((entry): entry is Record<string, unknown> => typeof entry === "object" && entry !== null)
    .map((entry) => ({
      keyword: typeof entry.keyword === "string" ? entry.keyword : String(entry.keyword ?? ""),
      intent: (typeof entry.intent === "string" ? entry.intent : "Informational") as KeywordIntent,
      urls: Array.isArray(entry.urls) ? entry.urls.filter((u): u is string => typeof u === "string") : [],
    }));
}

// Overwrites the stored list whole. A storage failure (quota) is thrown to the caller.
export function writeSerpClusterList(list: ClusterKeyword[], storage: Storage | null = browserStorage()): void {
  storage?.setItem(kSerpClustersKey, JSON.stringify(list));
}
