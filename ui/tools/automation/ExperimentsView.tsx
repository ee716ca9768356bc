// The Content Refresh Experiments view: a page updated on a release date with a hypothesis, its
// Search Console baseline of the 28 days before the release, and post-release measurements that
// the cloud service computes on request. Lists, starts, measures and deletes the selected
// project's experiments.
import { AlertTriangle, CalendarDays, RefreshCw, Trash2, TrendingDown, TrendingUp } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type FormEvent } from "react";
import { cloudRequest } from "../../lib/cloud";
import { PageHeader } from "../../lib/kit/PageHeader";
import { messageOf } from "../../lib/loadable";
import { cachedSelectedProject } from "../../lib/promiseCache";
import {
  experimentMetrics,
  openingErrorText,
  releaseDateText,
  todayUtc,
  type ContentExperiment,
} from "./automationRules";
import "./automation.css";

type Busy = { kind: "idle" } | { kind: "creating" } | { kind: "measuring"; id: string | number };

const enc = (value: string | number) => encodeURIComponent(String(value));
const textOf = (value: unknown) => (typeof value === "string" ? value : "");

export function ExperimentsView() {
  const [projectId, setProjectId] = useState("");
  const [property, setProperty] = useState("");
  const [ga4Property, setGa4Property] = useState("");
  const [experiments, setExperiments] = useState<ContentExperiment[]>([]);
  const [url, setUrl] = useState("");
  const [releaseDate, setReleaseDate] = useState(() => todayUtc());
  const [note, setNote] = useState("");
  const [busy, setBusy] = useState<Busy>({ kind: "idle" });
  const [error, setError] = useState("");
  const project = useRef("");

  const load = useCallback(async () => {
    const list = await cloudRequest<ContentExperiment[]>(`/experiments?projectId=${enc(project.current)}`);
    setExperiments(Array.isArray(list) ? list : []);
  }, []);

  useEffect(() => {
    (async () => {
      try {
        const [id, settings] = await Promise.all([
          cachedSelectedProject<string | null>(),
          cloudRequest<Record<string, unknown>>("/settings"),
        ]);
        project.current = id ?? "";
        setProjectId(project.current);
        setProperty(textOf(settings?.gscProperty));
        setGa4Property(textOf(settings?.ga4Property));
        await load();
      } catch (failure) {
        setError(openingErrorText(failure));
      }
    })();
  }, [load]);

  const start = async (event: FormEvent) => {
    event.preventDefault();
    setError("");
    setBusy({ kind: "creating" });
    try {
      await cloudRequest("/experiments", {
        method: "POST",
        body: JSON.stringify({ projectId: Number(projectId), url, property, ga4Property, releaseDate, note }),
      });
      setUrl("");
      setNote("");
      await load();
    } catch (failure) {
      setError(messageOf(failure));
    } finally {
      setBusy({ kind: "idle" });
    }
  };

  const measure = async (id: string | number) => {
    setError("");
    setBusy({ kind: "measuring", id });
    try {
      await cloudRequest(`/experiments/${enc(id)}/measure`, { method: "POST" });
      await load();
    } catch (failure) {
      setError(messageOf(failure));
    } finally {
      setBusy({ kind: "idle" });
    }
  };

  // A failed delete leaves the list as it is; the cloud client's notice says why.
  const remove = (id: string | number) =>
    cloudRequest(`/experiments/${enc(id)}`, { method: "DELETE" }).then(load, () => undefined);

  const measuring = (id: string | number) => busy.kind === "measuring" && busy.id === id;

  return (
    <div className="workspace-page Experiments">
      <PageHeader
        kicker="CONTROLLED CONTENT ITERATION"
        title="Content Refresh Experiments"
        description="Stores the pre-release GSC baseline and measures equal, delayed post-release windows."
      />
      {error ? (
        <div className="crawl-error" role="alert">
          <AlertTriangle size={16} aria-hidden /> {error}
        </div>
      ) : null}
      <section className="panel settings-form" aria-label="Start experiment">
        <form className="experiment-form" onSubmit={(event) => void start(event)}>
          <label>
            <span>Updated page URL</span>
            <input required type="url" placeholder="https://example.com/guides/page" value={url} onChange={(event) => setUrl(event.target.value)} />
          </label>
          <label>
            <span>Release date</span>
            <input required type="date" value={releaseDate} onChange={(event) => setReleaseDate(event.target.value)} />
          </label>
          <label>
            <span>Change hypothesis</span>
            <input placeholder="Added original benchmark and improved answer blocks" value={note} onChange={(event) => setNote(event.target.value)} />
          </label>
          <button type="submit" className="primary-button" disabled={!projectId || !property || busy.kind === "creating"}>
            <CalendarDays size={15} aria-hidden /> Start experiment
          </button>
        </form>
        <p className="integration-hint">
          GSC property: {property || "not selected in Settings"}. Baseline uses the 28 days before release; post-release data excludes
          the latest two incomplete days. GA4 property: {ga4Property || "optional / not selected"}.
        </p>
      </section>
      {experiments.length === 0 ? <div className="panel empty-state">No controlled content refreshes yet.</div> : null}
      <div className="experiment-grid">
        {experiments.map((experiment) => (
          <article key={String(experiment.id)} className="panel experiment-card" aria-label={experiment.url}>
            <div className="experiment-card__head">
              <div>
                <div className="section-kicker">RELEASE {releaseDateText(experiment.releaseDate)}</div>
                <h2>{experiment.url}</h2>
              </div>
              <button
                type="button"
                className="secondary-button secondary danger"
                aria-label={`Delete ${experiment.url}`}
                onClick={() => void remove(experiment.id)}
              >
                <Trash2 size={15} aria-hidden />
              </button>
            </div>
            <p className="experiment-card__note">{experiment.note || "No hypothesis recorded."}</p>
            <dl className="experiment-metrics">
              {experimentMetrics(experiment).map((metric) => (
                <div key={metric.label}>
                  <dt>{metric.label}</dt>
                  <dd>
                    {metric.values}
                    {metric.change ? (
                      <span className={metric.change.up ? "up" : "down"}>
                        {metric.change.icon ? (
                          metric.change.up ? (
                            <TrendingUp size={13} aria-label="trending up" />
                          ) : (
                            <TrendingDown size={13} aria-label="trending down" />
                          )
                        ) : null}
                        {metric.change.text}
                      </span>
                    ) : null}
                  </dd>
                </div>
              ))}
            </dl>
            <button
              type="button"
              className="primary-button"
              disabled={measuring(experiment.id)}
              onClick={() => void measure(experiment.id)}
            >
              <RefreshCw size={15} aria-hidden />{" "}
              {measuring(experiment.id) ? "Measuring…" : experiment.lastMeasured ? "Refresh measurement" : "Measure post-release"}
            </button>
            {experiment.lastMeasured ? <small>Last measured {new Date(experiment.lastMeasured).toLocaleString()}</small> : null}
          </article>
        ))}
      </div>
    </div>
  );
}
