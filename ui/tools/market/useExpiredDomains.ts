// The Expired Domains view's state: the candidate list and settings kept in local storage, the
// sync of the public list (at opening when the last one is stale, else on request) and the
// import of a pasted marketplace export.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { normalizeDomain, parseExpiredDomainImport, type ExpiredDomainCandidate } from "./expiredDomains";
import {
  kExpiredStorageKeys as keys,
  mergeCandidates,
  readStoredCandidates,
  scoreCandidates,
  storedCandidatesText,
  syncIsStale,
  syncStatusText,
} from "./expiredDomainList";
import { fetchPublicExpiredDomains, selectedProjectDomain } from "./expiredDomainsApi";

export const kNoValidDomainsMessage = "No valid domains found. Paste CSV/TSV with Domain, BL, DP, ABY and optional ACR columns.";

export interface ExpiredDomainSettings {
  target: string;
  minDp: string;
  maxPages: string;
  category: string;
  keywords: string;
  tld: string;
}
type SettingKey = keyof ExpiredDomainSettings;

const kDefaults: ExpiredDomainSettings = { target: "", minDp: "15", maxPages: "100", category: "internet", keywords: "", tld: "all" };

function readKey(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function writeKey(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // A full or unavailable storage keeps the values for this opening only.
  }
}

function readSettings(): ExpiredDomainSettings {
  const settings = { ...kDefaults };
  for (const name of Object.keys(kDefaults) as SettingKey[]) settings[name] = readKey(keys[name]) ?? kDefaults[name];
  return settings;
}

export function useExpiredDomains() {
  const [settings, setSettings] = useState(readSettings);
  const [candidates, setCandidates] = useState(() => readStoredCandidates(readKey(keys.candidates)));
  const [lastSync, setLastSync] = useState(() => readKey(keys.lastSync) ?? "");
  const [syncing, setSyncing] = useState(false);
  const [statusText, setStatusText] = useState("");
  const [error, setError] = useState("");
  // The list as it is now, so that a sync reply merges into what an import added meanwhile.
  const listRef = useRef(candidates);
  const syncingRef = useRef(false);
  const liveRef = useRef(true);
  const settingsRef = useRef(settings);
  settingsRef.current = settings;

  const applyCandidates = useCallback((incoming: ExpiredDomainCandidate[]) => {
    const merged = mergeCandidates(listRef.current, incoming);
    listRef.current = merged;
    setCandidates(merged);
    writeKey(keys.candidates, storedCandidatesText(merged));
  }, []);

  const sync = useCallback(async () => {
    if (syncingRef.current) return;
    syncingRef.current = true;
    setSyncing(true);
    setError("");
    setStatusText("");
    const { minDp, maxPages, tld } = settingsRef.current;
    try {
      const reply = await fetchPublicExpiredDomains(minDp, maxPages, tld);
      if (!liveRef.current) return;
      const fetchedAt = typeof reply?.fetchedAt === "string" && reply.fetchedAt !== "" ? reply.fetchedAt : new Date().toISOString();
      const received = (Array.isArray(reply?.candidates) ? reply.candidates : [])
        .filter((candidate) => candidate && typeof candidate.domain === "string" && candidate.domain !== "")
        .map((candidate) => ({ ...candidate, source: "public-paginated", seenAt: fetchedAt }));
      applyCandidates(received);
      setLastSync(fetchedAt);
      writeKey(keys.lastSync, fetchedAt);
      setStatusText(syncStatusText(reply?.pagesScanned, received.length, reply?.stopReason));
    } catch {
      // The cloud client's own notice reports the failure; the list and the sync time stay.
    } finally {
      syncingRef.current = false;
      if (liveRef.current) setSyncing(false);
    }
  }, [applyCandidates]);

  useEffect(() => {
    liveRef.current = true;
    if (readKey(keys.target) === null) {
      void selectedProjectDomain().then((domain) => {
        if (liveRef.current && domain && readKey(keys.target) === null) {
          setSettings((current) => ({ ...current, target: normalizeDomain(domain) }));
        }
      });
    }
    if (syncIsStale(readKey(keys.lastSync) ?? "")) void sync();
    return () => {
      liveRef.current = false;
    };
  }, [sync]);

  const setSetting = useCallback((name: SettingKey, value: string) => {
    const stored = name === "target" ? normalizeDomain(value) : value;
    writeKey(keys[name], stored);
    setSettings((current) => ({ ...current, [name]: stored }));
  }, []);

  // True when the pasted text gave candidates; otherwise the error line says what to paste.
  const importText = useCallback(
    (text: string): boolean => {
      const imported = parseExpiredDomainImport(text);
      if (imported.length === 0) {
        setError(kNoValidDomainsMessage);
        return false;
      }
      applyCandidates(imported);
      setError("");
      return true;
    },
    [applyCandidates],
  );

  const scored = useMemo(
    () => scoreCandidates(candidates, settings.target, settings.category, settings.keywords, settings.tld),
    [candidates, settings.target, settings.category, settings.keywords, settings.tld],
  );

  return { settings, setSetting, scored, lastSync, syncing, statusText, error, sync, importText };
}
