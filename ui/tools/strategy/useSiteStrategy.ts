// The Site Strategy view's data: at mounting the stored snapshot of the selected project is shown
// at once, the latest crawl is loaded, and a new snapshot is built only when the crawl signature
// differs; "Load GSC evidence" rebuilds it with the Search Console rows. Nothing is set once the
// view has been closed.
import { useCallback, useEffect, useRef, useState } from "react";
import type { CrawlRow } from "../../lib/crawlRow";
import {
  buildSiteStrategy,
  computeCrawlSignature,
  emptyStrategySnapshot,
  normalizeStrategySnapshot,
  strategySnapshotKey,
  type SiteStrategySnapshot,
} from "./siteStrategy";
import { loadGscPropertySetting, loadGscRows, loadLatestCrawlRows, loadSelectedProject } from "./strategyApi";

export const kNoProjectMessage = "Select and crawl a project first.";
export const kNoPropertyMessage = "Select a Search Console property in Settings first.";

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

function readStoredSnapshot(projectId: string): SiteStrategySnapshot | null {
  const text = localStorage.getItem(strategySnapshotKey(projectId));
  if (!text) return null;
  try {
    return normalizeStrategySnapshot(JSON.parse(text), projectId);
  } catch {
    return null;
  }
}

// A quota failure is thrown to the caller; the snapshot is shown all the same.
function storeSnapshot(snapshot: SiteStrategySnapshot): void {
  localStorage.setItem(strategySnapshotKey(snapshot.projectId), JSON.stringify(snapshot));
}

export function useSiteStrategy() {
  const [projectId, setProjectId] = useState("");
  const [rows, setRows] = useState<CrawlRow[]>([]);
  const [snapshot, setSnapshot] = useState<SiteStrategySnapshot>(() => emptyStrategySnapshot());
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    let open = true;
    const whileOpen = (apply: () => void) => {
      if (open) apply();
    };
    (async () => {
      setBusy(true);
      try {
        const id = await loadSelectedProject();
        if (!open) return;
        setProjectId(id);
        if (!id) return setError(kNoProjectMessage);
        const stored = readStoredSnapshot(id);
        if (stored) setSnapshot(stored);
        const crawlRows = await loadLatestCrawlRows(id);
        if (!open) return;
        setRows(crawlRows);
        let property = "";
        try {
          property = await loadGscPropertySetting();
        } catch {
          // Settings that cannot be read count as settings without a property.
        }
        if (!open) return;
        if (stored && stored.crawlSignature === computeCrawlSignature(id, crawlRows)) return;
        const built = buildSiteStrategy(id, crawlRows, [], property);
        setSnapshot(built);
        storeSnapshot(built);
      } catch (failure) {
        whileOpen(() => setError(messageOf(failure)));
      } finally {
        whileOpen(() => setBusy(false));
      }
    })();
    return () => {
      open = false;
      live.current = false;
    };
  }, []);

  const loadGscEvidence = useCallback(async () => {
    setBusy(true);
    setError("");
    try {
      const property = await loadGscPropertySetting();
      if (!live.current) return;
      if (!property) return setError(kNoPropertyMessage);
      const gscRows = await loadGscRows(property);
      if (!live.current) return;
      const built = buildSiteStrategy(projectId, rows, gscRows, property);
      setSnapshot(built);
      storeSnapshot(built);
    } catch (failure) {
      if (live.current) setError(messageOf(failure));
    } finally {
      if (live.current) setBusy(false);
    }
  }, [projectId, rows]);

  return { projectId, rows, snapshot, busy, error, setError, loadGscEvidence };
}
