// The reads of the Expired Domains view (the public list, the selected project's domain) and the
// marketplace behind "Verify".
import { cloudRequest } from "../../lib/cloud";
import { cachedRemote, cachedSelectedProject } from "../../lib/promiseCache";
import type { ExpiredDomainCandidate } from "./expiredDomains";

// The marketplace whose exports the view imports and whose domain search "Verify" opens: build
// settings (Vite's VITE_QUILLON_DOMAIN_MARKET_NAME and VITE_QUILLON_DOMAIN_MARKET_SEARCH_URL).
// The search address is followed by the URI-encoded domain; only an https address makes a link.
export const kDomainMarketName =
  (import.meta.env?.VITE_QUILLON_DOMAIN_MARKET_NAME as string | undefined) || "Marketplace";
export const kDomainMarketSearchUrl =
  (import.meta.env?.VITE_QUILLON_DOMAIN_MARKET_SEARCH_URL as string | undefined) ||
  "https://marketplace.example/domain-search?q=";

export interface PublicExpiredDomainList {
  candidates?: ExpiredDomainCandidate[];
  fetchedAt?: string;
  pagesScanned?: number;
  stopReason?: string;
}

export const fetchPublicExpiredDomains = (minDp: string, maxPages: string, tld: string) =>
  cloudRequest<PublicExpiredDomainList>(
    `/integrations/expired-domains?minDp=${encodeURIComponent(minDp)}&maxPages=${encodeURIComponent(maxPages)}&tld=${encodeURIComponent(tld)}`,
  );

interface ProjectRecord {
  id?: string | number;
  domain?: string;
}

// The selected project's domain, or an empty text when there is none or it cannot be read.
export async function selectedProjectDomain(): Promise<string> {
  try {
    const selected = await cachedSelectedProject<string | null>();
    if (!selected) return "";
    const projects = await cachedRemote("projects", () => cloudRequest<ProjectRecord[]>("/projects"), 30_000);
    const project = Array.isArray(projects) ? projects.find((entry) => String(entry.id) === String(selected)) : undefined;
    return typeof project?.domain === "string" ? project.domain : "";
  } catch {
    return "";
  }
}
