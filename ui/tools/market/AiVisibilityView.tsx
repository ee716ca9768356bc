// The AI Visibility view: how AI assistants answer the project's tracked buyer questions, as
// rates over the archived answers, a day-by-day trend, the prompt list and the answer archive.
import { AlertTriangle, Bot, ExternalLink, Play, Plus, Quote, Trash2 } from "lucide-react";
import type { FormEvent } from "react";
import { PageHeader } from "../../lib/kit/PageHeader";
import { isFailed, promptLine, VISIBILITY_ENGINES, visibilityRates, visibilityTrend, type VisibilityResult } from "./aiVisibility";
import { useAiVisibility } from "./useAiVisibility";
import "./market.css";

const isWebAddress = (url: string) => /^https?:\/\//i.test(url);

function Tile({ value, text }: { value: string; text: string }) {
  return (
    <div className="panel visibility-tile">
      <strong>{value}</strong>
      <span>{text}</span>
    </div>
  );
}

function Trend({ results }: { results: VisibilityResult[] }) {
  const days = visibilityTrend(results);
  return (
    <section className="panel visibility-trend" aria-label="Mentions and citations by run date">
      <span className="eyebrow">OBSERVED SAMPLE TREND</span>
      <h2>Mentions and citations by run date</h2>
      {days.length === 0 ? (
        <p className="visibility-muted">Run tracked prompts on multiple dates to build an observed trend.</p>
      ) : (
        <div className="visibility-trend__bars">
          {days.map((day) => (
            <div key={day.date} className="visibility-trend__day" title={`${day.runs} runs · ${day.mentions} mentions · ${day.cited} cited`}>
              <div className="visibility-trend__pair">
                <span className="visibility-trend__bar mention" style={{ height: `${(day.mentions / day.runs) * 100}%` }} />
                <span className="visibility-trend__bar cited" style={{ height: `${(day.cited / day.runs) * 100}%` }} />
              </div>
              <span className="visibility-trend__label">{day.label}</span>
            </div>
          ))}
        </div>
      )}
      <p className="visibility-muted">Green = mention rate; blue = citation rate. Each bar uses only saved provider responses from that date.</p>
    </section>
  );
}

function ArchivedAnswer({ result }: { result: VisibilityResult }) {
  const failed = isFailed(result);
  return (
    <details className={`visibility-result${failed ? " failed" : ""}`}>
      <summary>
        <strong>{result.engine}</strong>
        <span>{failed ? "Configuration/error" : result.mentioned ? "Brand mentioned" : "Not mentioned"}</span>
        <span>{`${result.sentiment ?? ""} (${result.sentimentMethod || "heuristic"})`}</span>
        <span>{`${result.citations.length} citations`}</span>
        <span>{result.createdAt ? new Date(result.createdAt).toLocaleString() : ""}</span>
      </summary>
      {failed ? (
        <div className="form-error">{result.error}</div>
      ) : (
        <div className="visibility-result__body">
          <pre>{result.answer}</pre>
          {result.citations.map((url, index) =>
            isWebAddress(url) ? (
              <a key={index} href={url} target="_blank" rel="noreferrer">
                {url}
                <ExternalLink size={12} aria-hidden="true" />
              </a>
            ) : (
              <span key={index}>{url}</span>
            ),
          )}
        </div>
      )}
    </details>
  );
}

export function AiVisibilityView() {
  const state = useAiVisibility();
  const rates = visibilityRates(state.results);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    void state.add();
  };

  return (
    <div className="visibility-page">
      <PageHeader
        kicker="OBSERVED AI ANSWERS"
        title="AI Visibility Monitor"
        description="Prompt-sample mentions, citations and sentiment. This is not a claim of total market visibility."
      />
      {state.error ? (
        <div className="crawl-error" role="alert">
          <AlertTriangle size={16} aria-hidden="true" />
          <span>{state.error}</span>
        </div>
      ) : null}
      <div className="visibility-tiles">
        <Tile value={String(rates.runs)} text="successful observed runs" />
        <Tile value={`${rates.mentionRate}%`} text="brand mention rate" />
        <Tile value={`${rates.citationRate}%`} text="answers with citations" />
        <Tile value={`${rates.shareOfVoice}%`} text="sample share of voice" />
      </div>
      <Trend results={state.results} />
      <div className="visibility-columns">
        <form className="panel visibility-form" aria-label="Add tracked buyer prompt" onSubmit={submit}>
          <h2>Add tracked buyer prompt</h2>
          <label className="field-label" htmlFor="visibility-prompt">
            Prompt
          </label>
          <textarea
            id="visibility-prompt"
            required
            value={state.promptText}
            placeholder="What are the best AI SEO tools for a technical team?"
            onChange={(event) => state.setPromptText(event.target.value)}
          />
          <label className="field-label" htmlFor="visibility-competitors">
            Competitor brands
          </label>
          <input
            id="visibility-competitors"
            value={state.competitorText}
            placeholder="Northwind Analytics, Contoso Search, Fabrikam SEO"
            onChange={(event) => state.setCompetitorText(event.target.value)}
          />
          <fieldset className="visibility-engines">
            <legend className="field-label">Engines</legend>
            {VISIBILITY_ENGINES.map((engine) => (
              <label key={engine.id} className="visibility-engine">
                <input type="checkbox" checked={state.engines.includes(engine.id)} onChange={() => state.toggle(engine.id)} />
                {engine.label}
              </label>
            ))}
          </fieldset>
          <button type="submit" className="primary-button" disabled={state.projectId === "" || state.engines.length === 0}>
            <Plus size={15} aria-hidden="true" />
            Track prompt
          </button>
        </form>
        <section className="panel visibility-prompts" aria-label="Prompt monitoring list">
          <h2>Prompt monitoring list</h2>
          {state.prompts.length === 0 ? (
            <p className="visibility-muted">Add a real buyer question to establish an observed baseline.</p>
          ) : (
            <ul>
              {state.prompts.map((prompt) => {
                const running = state.runningId === prompt.id;
                return (
                  <li key={prompt.id} className="visibility-prompt">
                    <Bot size={18} aria-hidden="true" />
                    <div className="visibility-prompt__text">
                      <strong>{prompt.prompt}</strong>
                      <span>{promptLine(prompt)}</span>
                    </div>
                    <button type="button" className="secondary-button" disabled={running} onClick={() => void state.run(prompt.id)}>
                      <Play size={14} aria-hidden="true" />
                      {running ? "Running…" : "Run now"}
                    </button>
                    <button type="button" className="row-action danger" aria-label={`Delete ${prompt.prompt}`} onClick={() => state.remove(prompt.id)}>
                      <Trash2 size={14} aria-hidden="true" />
                    </button>
                  </li>
                );
              })}
            </ul>
          )}
        </section>
      </div>
      <section className="panel visibility-archive" aria-label="Latest provider responses">
        <span className="eyebrow">IMMUTABLE ANSWER ARCHIVE</span>
        <h2>
          <Quote size={16} aria-hidden="true" /> Latest provider responses
        </h2>
        {state.results.length === 0 ? (
          <p className="visibility-muted">No answers archived yet.</p>
        ) : (
          state.results.map((result, index) => <ArchivedAnswer key={`${result.id}-${index}`} result={result} />)
        )}
      </section>
    </div>
  );
}
