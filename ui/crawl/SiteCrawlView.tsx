// The Site Crawl view: start and steer a crawl of the selected project, watch its progress and
// live rows, then browse the stored crawls by result tab, issue, quick filter, segment and
// search, open a URL in the inspector, delete a crawl and export the table.
import { useCallback, useEffect, useState } from "react";
import { invalidateCrawlCache } from "../lib/promiseCache";
import { WorkspacePage } from "../lib/kit/WorkspacePage";
import { controlCrawlJob, deleteCrawl, startCrawlJob, type UserProject } from "./api";
import { CrawlControls } from "./CrawlControls";
import { CrawlHistory } from "./CrawlHistory";
import { buildCrawlOptions, storedTimeSeconds, takeReviewHandOver, type ReviewHandOver } from "./crawlLogic";
import { CrawlResults } from "./CrawlResults";
import { useCrawlForm } from "./crawlSettings";
import { useCrawlJob } from "./useCrawlJob";
import { useCrawlPage, useCrawlSegments, useCrawlViews, useSelectedProject } from "./useCrawlData";
import { useCrawlQuery } from "./useCrawlQuery";

export function SiteCrawlView() {
  const project = useSelectedProject();
  if (project.status === "loading") return <WorkspacePage title="Site Crawl" subtitle="Loading the selected project…" />;
  if (project.status === "failed")
    return (
      <WorkspacePage title="Site Crawl">
        <div className="form-error" role="alert">
          {project.message}
        </div>
      </WorkspacePage>
    );
  if (project.value === null)
    return (
      <WorkspacePage title="Site Crawl">
        <div className="panel empty-state">Select a project to crawl its site.</div>
      </WorkspacePage>
    );
  return <SiteCrawlWorkspace project={project.value} />;
}

function SiteCrawlWorkspace({ project }: { project: UserProject }) {
  const projectId = String(project.id);
  const [review] = useState<ReviewHandOver>(() => takeReviewHandOver(window.sessionStorage));
  const [form, updateForm] = useCrawlForm(projectId, project.domain);
  const [viewsVersion, setViewsVersion] = useState(0);
  const [finishedCrawl, setFinishedCrawl] = useState<{ crawlId: number | null; n: number }>({ crawlId: null, n: 0 });

  const onFinished = useCallback(
    (crawlId: number | null) => {
      invalidateCrawlCache(projectId);
      setViewsVersion((v) => v + 1);
      setFinishedCrawl((current) => ({ crawlId, n: current.n + 1 }));
    },
    [projectId],
  );
  const { state: jobState, refresh: refreshJob, watch } = useCrawlJob(projectId, onFinished);
  const views = useCrawlViews(projectId, viewsVersion);
  const [segments, reloadSegments] = useCrawlSegments(projectId);

  const job = jobState.status === "ready" ? jobState.value.job : null;
  const progress = jobState.status === "ready" ? jobState.value.progress : null;
  const viewList = views.status === "ready" ? views.value : kNoViews;
  const { query, act, shown, source } = useCrawlQuery(projectId, review, job, viewList);
  const pageState = useCrawlPage(views.status === "loading" ? { kind: "wait" } : source);

  // A finished job opens its stored crawl.
  useEffect(() => {
    if (finishedCrawl.n > 0) act({ type: "jobFinished", crawlId: finishedCrawl.crawlId });
  }, [finishedCrawl, act]);

  const start = async () => {
    const jobId = await startCrawlJob(projectId, form.startUrl.trim(), Number(form.limit) || 0, buildCrawlOptions(form.config));
    watch(jobId);
    act({ type: "jobStarted" });
    await refreshJob();
  };
  const control = async (action: "pause" | "resume" | "stop") => {
    await controlCrawlJob(projectId, action);
    await refreshJob();
  };
  const removeCrawl = async (crawlId: number) => {
    await deleteCrawl(crawlId);
    invalidateCrawlCache(projectId);
    act({ type: "crawlDeleted" });
    setViewsVersion((v) => v + 1);
  };

  const jobView = job?.crawlId != null ? viewList.find((view) => view.id === job.crawlId) : undefined;
  return (
    <WorkspacePage
      title="Site Crawl"
      subtitle="Crawl the project's site, follow the crawl live and review every URL by result tab and issue."
    >
      <CrawlControls
        projectId={projectId}
        form={form}
        onForm={updateForm}
        job={job}
        progress={progress}
        jobError={jobState.status === "failed" ? jobState.message : ""}
        storedAt={jobView ? storedTimeSeconds(jobView.createdAt) : null}
        onStart={start}
        onControl={control}
      />
      <CrawlHistory
        views={views}
        selectedView={shown.selectedView}
        hasJob={job !== null}
        showLive={shown.showLive}
        onChoose={(crawlId) => act({ type: "chooseCrawl", crawlId })}
        onShowLive={() => act({ type: "showLive" })}
        onShowSaved={() => act({ type: "showSaved" })}
        onDelete={removeCrawl}
      />
      <CrawlResults
        projectId={projectId}
        query={query}
        act={act}
        shown={shown}
        pageState={pageState}
        segments={segments}
        reloadSegments={reloadSegments}
      />
    </WorkspacePage>
  );
}

const kNoViews: never[] = [];
