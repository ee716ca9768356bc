// The project's crawl job and its progress, polled every 700 ms, plus the job's end: on the
// core's "crawl-job-finished" event or on a polled final state with a crawl id, `onFinished`
// runs once per job with the stored crawl's id.
import { useCallback, useEffect, useRef, useState } from "react";
import { listen } from "../lib/invoke";
import { getCrawlJob, getCrawlProgress, type CrawlJobEvent, type CrawlJobStatus, type CrawlProgress } from "./api";
import { messageOf, type Loadable } from "../lib/loadable";

export interface CrawlJobState {
  job: CrawlJobStatus | null;
  progress: CrawlProgress;
}

export const kPollMs = 700;
const kNoProgress: CrawlProgress = { discoveredCount: 0, queuedCount: 0, limit: 0 };
const kFinalStates = ["completed", "failed", "stopped"];

export function useCrawlJob(projectId: string | null, onFinished: (crawlId: number | null, jobId: string) => void) {
  const [state, setState] = useState<Loadable<CrawlJobState>>({ status: "loading" });
  const finishedJobs = useRef(new Set<string>());
  const seenActive = useRef(new Set<string>());
  const finishRef = useRef(onFinished);
  finishRef.current = onFinished;

  const finish = useCallback((jobId: string, crawlId: number | null) => {
    if (finishedJobs.current.has(jobId)) return;
    finishedJobs.current.add(jobId);
    finishRef.current(crawlId, jobId);
  }, []);

  const refresh = useCallback(async () => {
    if (!projectId) return;
    try {
      const [job, progress] = await Promise.all([getCrawlJob(projectId), getCrawlProgress(projectId)]);
      setState({ status: "ready", value: { job, progress: progress ?? kNoProgress } });
      if (job && (job.state === "running" || job.state === "paused")) seenActive.current.add(job.jobId);
      // Only a job this view watched while it ran reports its end; an old finished job does not.
      if (job && kFinalStates.includes(job.state) && job.crawlId !== null && seenActive.current.has(job.jobId))
        finish(job.jobId, job.crawlId);
    } catch (error) {
      setState({ status: "failed", message: messageOf(error) });
    }
  }, [projectId, finish]);

  useEffect(() => {
    if (!projectId) return;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const tick = () => {
      refresh().finally(() => {
        if (live) timer = setTimeout(tick, kPollMs);
      });
    };
    tick();
    let stop: (() => void) | null = null;
    listen("crawl-job-finished", (payload) => {
      const event = payload as CrawlJobEvent;
      if (!live || !event || event.projectId !== projectId) return;
      if (event.crawlId !== null && event.crawlId !== undefined) finish(event.jobId, event.crawlId);
      refresh();
    }).then(
      (unlisten) => (live ? (stop = unlisten) : unlisten()),
      () => undefined,
    );
    return () => {
      live = false;
      if (timer) clearTimeout(timer);
      stop?.();
    };
  }, [projectId, refresh, finish]);

  // A job started here counts as watched from the start.
  const watch = useCallback((jobId: string) => seenActive.current.add(jobId), []);
  return { state, refresh, watch };
}
