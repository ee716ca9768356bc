// Data hooks of the Site Crawl view: the selected project, the stored crawls, one page of the
// results table (live rows of a job or a stored crawl) and the project's saved segments.
import { useCallback, useEffect, useState } from "react";
import {
  getLiveCrawlPage,
  listCrawlSegments,
  listCrawlViews,
  loadCrawlPage,
  loadSelectedProject,
  type CrawlPage,
  type CrawlPageQuery,
  type CrawlSegment,
  type CrawlViewSummary,
} from "./api";
import { messageOf, type Loadable } from "./loadable";
import { kPollMs } from "./useCrawlJob";

function useLoad<T>(load: (() => Promise<T>) | null, deps: unknown[]): [Loadable<T>, () => void] {
  const [state, setState] = useState<Loadable<T>>({ status: "loading" });
  const [round, setRound] = useState(0);
  useEffect(() => {
    if (!load) return;
    let live = true;
    load().then(
      (value) => live && setState({ status: "ready", value }),
      (error) => live && setState({ status: "failed", message: messageOf(error) }),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [...deps, round]);
  const reload = useCallback(() => setRound((r) => r + 1), []);
  return [state, reload];
}

export function useSelectedProject(): Loadable<string> {
  const [state] = useLoad(() => loadSelectedProject().then((id) => (id ?? "").toString()), []);
  return state;
}

export function useCrawlViews(projectId: string | null, version: number): Loadable<CrawlViewSummary[]> {
  const [state] = useLoad(projectId ? () => listCrawlViews(projectId, version > 0) : null, [projectId, version]);
  return state;
}

export function useCrawlSegments(projectId: string | null): [Loadable<CrawlSegment[]>, () => void] {
  return useLoad(projectId ? () => listCrawlSegments(projectId) : null, [projectId]);
}

export type PageSource =
  | { kind: "live"; projectId: string; offset: number; limit: number; polling: boolean }
  | { kind: "saved"; query: CrawlPageQuery }
  | { kind: "none" };

// One page of rows. Live pages are fetched again every 700 ms while the job runs.
export function useCrawlPage(source: PageSource): Loadable<CrawlPage> {
  const [state, setState] = useState<Loadable<CrawlPage>>({ status: "loading" });
  const key = JSON.stringify(source);
  useEffect(() => {
    if (source.kind === "none") {
      setState({ status: "ready", value: { rows: [], total: 0 } });
      return;
    }
    let live = true;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const fetchPage = () =>
      source.kind === "live" ? getLiveCrawlPage(source.projectId, source.offset, source.limit) : loadCrawlPage(source.query);
    const tick = () => {
      fetchPage()
        .then(
          (page) => live && setState({ status: "ready", value: page }),
          (error) => live && setState({ status: "failed", message: messageOf(error) }),
        )
        .finally(() => {
          if (live && source.kind === "live" && source.polling) timer = setTimeout(tick, kPollMs);
        });
    };
    tick();
    return () => {
      live = false;
      if (timer) clearTimeout(timer);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  return state;
}
