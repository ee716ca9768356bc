// "Content Grade": a Markdown editor graded live from 0 to 100 by nine checks, against a benchmark
// measured from the top 10 search results' pages and against the project's brand voice profile,
// which the cloud service keeps per project.
import { CheckCircle2, Save, Sparkles, XCircle } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { PageHeader } from "../../lib/kit/PageHeader";
import {
  errorText,
  fetchSourceHtml,
  loadBrandVoice,
  loadSelectedProject,
  saveBrandVoice,
  searchResultLinks,
} from "./contentApi";
import {
  buildBenchmark,
  DEFAULT_BRAND_VOICE,
  gradeDraft,
  measurePage,
  mergeProfile,
  type BrandVoiceProfile,
  type CompetitorBenchmark,
  type PageMeasure,
} from "./contentGrade";
import "./content.css";

const kResultPages = 10;
type TextField = "tone" | "audience" | "requiredTerms" | "forbiddenClaims" | "examples";

const failureText = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function ContentGradeView() {
  const [projectId, setProjectId] = useState("");
  const [profile, setProfile] = useState<BrandVoiceProfile>(DEFAULT_BRAND_VOICE);
  const [query, setQuery] = useState("");
  const [draft, setDraft] = useState("");
  const [benchmark, setBenchmark] = useState<CompetitorBenchmark | null>(null);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState("");

  useEffect(() => {
    let live = true;
    (async () => {
      try {
        const id = await loadSelectedProject();
        if (!live || id === "") return;
        setProjectId(id);
        const stored = await loadBrandVoice(id);
        if (live) setProfile((form) => mergeProfile(form, stored, id));
      } catch (error) {
        if (live) setMessage(errorText(error));
      }
    })();
    return () => {
      live = false;
    };
  }, []);

  const grade = useMemo(() => gradeDraft({ draft, query, benchmark, profile }), [draft, query, benchmark, profile]);

  const edit = (field: TextField) => (event: { target: { value: string } }) =>
    setProfile((form) => ({ ...form, [field]: event.target.value }));

  const saveProfile = async () => {
    setMessage("");
    try {
      const saved = await saveBrandVoice(projectId, profile);
      if (saved && typeof saved === "object") setProfile(saved);
      setMessage("Brand voice profile saved in PostgreSQL.");
    } catch (error) {
      setMessage(failureText(error));
    }
  };

  const loadBenchmark = async () => {
    setBusy(true);
    setMessage("");
    try {
      const links = (await searchResultLinks(query)).slice(0, kResultPages);
      const settled = await Promise.allSettled(links.map(async (link) => measurePage(await fetchSourceHtml(link))));
      const pages = settled.filter((r): r is PromiseFulfilledResult<PageMeasure> => r.status === "fulfilled").map((r) => r.value);
      setBenchmark(buildBenchmark(pages));
    } catch (error) {
      setMessage(failureText(error));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="content-grade">
      <PageHeader
        kicker="LIVE CONTENT INTELLIGENCE"
        title="Content Grade & Brand Voice"
        description="Real-time scoring against observed SERP structure and project-specific editorial rules."
      />
      {message !== "" ? (
        <p className="integration-message" role="status">
          {message}
        </p>
      ) : null}
      <section className="panel brand-voice" aria-label="Brand voice profile">
        <div className="panel-heading">
          <div>
            <div className="eyebrow">PERSISTENT PROJECT PROFILE</div>
            <h2>Brand voice</h2>
          </div>
          <button type="button" className="secondary-button" disabled={projectId === ""} onClick={() => void saveProfile()}>
            <Save size={15} aria-hidden />
            Save profile
          </button>
        </div>
        <div className="brand-grid">
          <label className="content-field">
            <span className="field-label">Tone</span>
            <input value={profile.tone ?? ""} onChange={edit("tone")} />
          </label>
          <label className="content-field">
            <span className="field-label">Audience</span>
            <input value={profile.audience ?? ""} onChange={edit("audience")} />
          </label>
          <label className="content-field">
            <span className="field-label">Required terms</span>
            <textarea rows={3} value={profile.requiredTerms ?? ""} onChange={edit("requiredTerms")} />
          </label>
          <label className="content-field">
            <span className="field-label">Forbidden claims</span>
            <textarea rows={3} value={profile.forbiddenClaims ?? ""} onChange={edit("forbiddenClaims")} />
          </label>
        </div>
        <label className="content-field">
          <span className="field-label">Approved writing examples</span>
          <textarea rows={4} value={profile.examples ?? ""} onChange={edit("examples")} />
        </label>
      </section>
      <div className="content-grade-layout">
        <section className="panel" aria-label="Draft">
          <div className="grade-query">
            <input aria-label="Target query" placeholder="Target query" value={query} onChange={(e) => setQuery(e.target.value)} />
            <button type="button" className="primary-button" disabled={busy || query === ""} onClick={() => void loadBenchmark()}>
              <Sparkles size={15} aria-hidden />
              {busy ? "Analyzing TOP 10…" : "Load competitor benchmark"}
            </button>
          </div>
          <textarea
            className="content-editor"
            aria-label="Draft"
            rows={32}
            placeholder="Write or paste Markdown here. The grade updates while you edit."
            value={draft}
            onChange={(e) => setDraft(e.target.value)}
          />
        </section>
        <aside className="panel grade-sidebar" aria-label="Grade">
          <div className="grade-score">
            <strong aria-label="Content grade score">{grade.score}</strong>
            <span>Content grade</span>
            <small>
              {grade.words} words · {grade.headings} headings
              {grade.similarity !== null ? ` · ${grade.similarity}% voice match` : ""}
            </small>
          </div>
          {benchmark ? (
            <p className="integration-hint">
              Based on {benchmark.pages} retrievable TOP 10 pages: {benchmark.avgWords} average words, {benchmark.avgHeadings} headings.
            </p>
          ) : null}
          <ul className="grade-checks">
            {grade.checks.map((check) => (
              <li key={check.name} className={`grade-check ${check.pass ? "passed" : "failed"}`}>
                {check.pass ? <CheckCircle2 size={15} aria-label="Passed" /> : <XCircle size={15} aria-label="Failed" />}
                <span>{check.name}</span>
                {check.detail ? <small>{check.detail}</small> : null}
              </li>
            ))}
          </ul>
          {benchmark ? (
            <>
              <h3>Missing competitor topics</h3>
              <div className="entity-cloud" aria-label="Missing competitor topics">
                {grade.missing.map((term) => (
                  <span key={term}>{term}</span>
                ))}
              </div>
              <h3>Covered topics</h3>
              <div className="entity-cloud covered" aria-label="Covered topics">
                {grade.covered.map((term) => (
                  <span key={term}>{term}</span>
                ))}
              </div>
            </>
          ) : null}
        </aside>
      </div>
    </div>
  );
}
