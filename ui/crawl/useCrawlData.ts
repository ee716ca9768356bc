// Data hooks of the Site Crawl view: the selected project, the stored crawls, one page of the
// results table (live rows of a job or a stored crawl) and the project's saved segments.
import { useCallback, useEffect, useRef, useState } from "react";
import {
  getLiveCrawlPage,
  listCrawlSegments,
  listCrawlViews,
  listUserProjects,
  loadCrawlPage,
  loadSelectedProject,
  type CrawlPage,
  type CrawlPageQuery,
  type CrawlSegment,
  type CrawlViewSummary,
  type UserProject,
} from "./api";
import { messageOf, type Loadable } from "../lib/loadable";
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

// The stored selection when it names one of the signed-in user's projects, else none: a
// selection left by another account, or a project this user cannot see, shows nothing of it.
export async function selectedUserProject(): Promise<UserProject | null> {
  const [projects, stored] = await Promise.all([listUserProjects().catch(() => []), loadSelectedProject()]);
  const id = String(stored ?? "");
  if (id === "") return null;
  return projects.find((project) => String(project.id) === id) ?? null;
}

export function useSelectedProject(): Loadable<UserProject | null> {
  const [state] = useLoad(selectedUserProject, []);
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
  | { kind: "none" }
  | { kind: "wait" };

// Which rows a source reads, apart from paging, filters and polling: a change of it shows the
// loading state instead of the previous rows.
function sourceIdentity(source: PageSource): string {
  if (source.kind === "live") return `live:${source.projectId}`;
  if (source.kind === "saved") return `saved:${source.query.crawlId}`;
  return source.kind;
}

// One page of rows. Live pages are fetched again every 700 ms while the job runs. Nothing is
// fetched while the source waits (the stored crawls are still loading).
export function useCrawlPage(source: PageSource): Loadable<CrawlPage> {
  const [state, setState] = useState<Loadable<CrawlPage>>({ status: "loading" });
  const key = JSON.stringify(source);
  const identity = sourceIdentity(source);
  const shownIdentity = useRef(identity);
  useEffect(() => {
    if (shownIdentity.current !== identity) {
      shownIdentity.current = identity;
      setState({ status: "loading" });
    }
    if (source.kind === "wait") {
      setState({ status: "loading" });
      return;
    }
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
