// Pure rules of rank tracking: the two host rules, finding the tracked domain among the organic
// results, the search request's path, the movement since the measurement before, and the split
// of a typed keyword list.
import { parseUtc } from "../monitoringLogic";

// A keyword rank tracker with its latest and previous measurement, as the core lists it.
// position 0: not among the first 100 results; null: not measured yet.
export interface LocalRankTracker {
  id: number;
  projectId: string;
  keyword: string;
  domain: string;
  country: string;
  language: string;
  enabled: boolean;
  createdAt: string;
  position: number | null;
  previousPosition: number | null;
  rankingUrl: string | null;
  checkedAt: string | null;
}

// The part of the search-result reply that a measurement reads.
export interface SerpOrganicEntry {
  link?: unknown;
  position?: unknown;
}
export interface SerpReply {
  organic?: SerpOrganicEntry[] | null;
}

export interface Ranking {
  position: number;
  rankingUrl: string;
}

export const kExaminedResults = 100;

function stripWww(host: string): string {
  return host.startsWith("www.") ? host.slice(4) : host;
}

function hostOfUrl(value: string): string | null {
  try {
    return new URL(value.includes("://") ? value : `https://${value}`).hostname;
  } catch {
    return null;
  }
}

// The scheduler's host rule: the host without port and one leading "www.", lower-cased.
export function trackedHost(value: string): string {
  const host = hostOfUrl(value);
  if (host !== null) return stripWww(host).toLowerCase();
  return stripWww(value).split("/")[0].toLowerCase();
}

// The panel's host rule: as trackedHost, but an unparsable value is trimmed and keeps its case.
export function rankingHost(value: string): string {
  const host = hostOfUrl(value);
  if (host !== null) return stripWww(host);
  return stripWww(value.trim()).split("/")[0];
}

const linkOf = (entry: SerpOrganicEntry | null | undefined) =>
  entry?.link === undefined || entry?.link === null ? "" : String(entry.link);

// The first of the first 100 organic entries whose link is on the domain's host decides: its
// `position`, or its 1-based place in the list when that is missing or 0. Not found: 0 and "".
// An empty host matches nothing, so entries without a link never rank for a blank domain.
export function findRanking(reply: SerpReply | null | undefined, domain: string, host: (value: string) => string): Ranking {
  const organic = Array.isArray(reply?.organic) ? reply.organic : [];
  const wanted = host(domain);
  if (wanted === "") return { position: 0, rankingUrl: "" };
  const examined = Math.min(organic.length, kExaminedResults);
  for (let i = 0; i < examined; i += 1) {
    const link = linkOf(organic[i]);
    if (host(link) !== wanted) continue;
    const stated = Number(organic[i]?.position);
    const position = Number.isSafeInteger(stated) && stated !== 0 ? stated : i + 1;
    return { position, rankingUrl: link };
  }
  return { position: 0, rankingUrl: "" };
}

// Every parameter is encoded, so that a stored country or language holding "&", "#" or a space
// cannot change the request.
export function serpSearchPath(keyword: string, country: string, language: string): string {
  const q = encodeURIComponent;
  return `/serp/search?q=${q(keyword)}&country=${q(country)}&language=${q(language)}&device=desktop`;
}

export type MovementKind = "up" | "down" | "same";

// Not found (0) and not measured (null) both count as 101.
export function movementOf(tracker: Pick<LocalRankTracker, "position" | "previousPosition">): { kind: MovementKind; size: number } {
  const current = tracker.position ? tracker.position : 101;
  const previous = tracker.previousPosition ? tracker.previousPosition : 101;
  const change = previous - current;
  if (change > 0) return { kind: "up", size: change };
  if (change < 0) return { kind: "down", size: -change };
  return { kind: "same", size: 0 };
}

export function movementText(movement: { kind: MovementKind; size: number }): string {
  if (movement.kind === "up") return `${movement.size} up`;
  if (movement.kind === "down") return `${movement.size} down`;
  return "No change";
}

export const positionText = (position: number | null) => (position ? `#${position}` : ">100");

// The keyword pieces of the add form: split at every line break, comma or semicolon, trimmed,
// empty pieces dropped; repeats are kept.
export function splitKeywords(text: string): string[] {
  return text
    .split(/[\r\n,;]/)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "");
}

// The local date and time of a stored UTC time; a text that is not one is shown as it is.
export function formatCheckedAt(checkedAt: string): string {
  const at = parseUtc(checkedAt);
  return Number.isNaN(at) ? checkedAt : new Date(at).toLocaleString();
}
