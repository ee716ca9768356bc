// Data hook of the rank tracker panel: the selected project (read once when the panel opens),
// its trackers, the add operation with its one message line, and the row actions. A measurement
// looks the keyword up in the cloud service and stores the position it finds.
import { useCallback, useEffect, useRef, useState } from "react";
import { messageOf } from "../../lib/loadable";
import {
  createLocalRankTracker,
  deleteLocalRankTracker,
  listLocalRankTrackers,
  loadSelectedProject,
  saveLocalRankSnapshot,
  searchSerp,
} from "./rankApi";
import { findRanking, rankingHost, splitKeywords, type LocalRankTracker } from "./rankLogic";

export const kNeedDomainAndKeyword = "Enter a domain and at least one keyword.";
const kCountry = "us";
const kLanguage = "en";

export function addedMessage(count: number): string {
  return `${count} ${count === 1 ? "keyword" : "keywords"} added. The first measurement was requested now.`;
}

type Measured = Pick<LocalRankTracker, "id" | "keyword" | "domain" | "country" | "language">;

async function measure(tracker: Measured): Promise<void> {
  const reply = await searchSerp(tracker.keyword, tracker.country, tracker.language);
  const { position, rankingUrl } = findRanking(reply, tracker.domain, rankingHost);
  await saveLocalRankSnapshot(tracker.id, position, rankingUrl);
}

export function useRankTracker(defaultDomain: string) {
  const [projectId, setProjectId] = useState("");
  const [trackers, setTrackers] = useState<LocalRankTracker[]>([]);
  const [adding, setAdding] = useState(false);
  const [message, setMessage] = useState("");
  const project = useRef("");
  const live = useRef(true);

  // A failed read shows its message and keeps the list as it was.
  const reload = useCallback(async () => {
    const id = project.current;
    if (id === "") return;
    try {
      const listed = await listLocalRankTrackers(id, false);
      if (live.current) setTrackers(Array.isArray(listed) ? listed : []);
    } catch (error) {
      if (live.current) setMessage(messageOf(error));
    }
  }, []);

  useEffect(() => {
    live.current = true;
    loadSelectedProject().then(
      (id) => {
        if (!live.current) return;
        project.current = String(id ?? "");
        setProjectId(project.current);
        void reload();
      },
      () => undefined,
    );
    return () => {
      live.current = false;
    };
  }, [reload]);

  // Resolves true when every keyword was added and measured, so the form may clear its text.
  const add = useCallback(
    async (domainText: string, keywordText: string): Promise<boolean> => {
      const domain = rankingHost(domainText) || rankingHost(defaultDomain);
      const keywords = splitKeywords(keywordText);
      if (domain === "" || keywords.length === 0) {
        setMessage(kNeedDomainAndKeyword);
        return false;
      }
      setAdding(true);
      setMessage("");
      try {
        for (const keyword of keywords) {
          const id = await createLocalRankTracker(project.current, keyword, domain, kCountry, kLanguage);
          await measure({ id, keyword, domain, country: kCountry, language: kLanguage });
        }
        await reload();
        if (live.current) setMessage(addedMessage(keywords.length));
        return true;
      } catch (error) {
        if (live.current) setMessage(messageOf(error));
        return false;
      } finally {
        if (live.current) setAdding(false);
      }
    },
    [defaultDomain, reload],
  );

  // A row action: on success the list is read again; a failure leaves it as it was, silently.
  const thenReload = useCallback(
    async (action: () => Promise<unknown>) => {
      try {
        await action();
      } catch {
        return;
      }
      await reload();
    },
    [reload],
  );
  const measureNow = useCallback((tracker: LocalRankTracker) => thenReload(() => measure(tracker)), [thenReload]);
  const remove = useCallback((trackerId: number) => thenReload(() => deleteLocalRankTracker(trackerId)), [thenReload]);

  return { projectId, trackers, adding, message, add, measureNow, remove };
}
