// The first-run wizard over the workspace: project, Google data, first site crawl and one live
// search-result lookup. It tells the shell whether it is open, so the shell can make itself inert.
import { Check, Loader2, Pause, Play, Square } from "lucide-react";
import { useId, type ReactNode } from "react";
import { SelectMenu } from "../lib/kit/SelectMenu";
import { useOnboarding, type WizardState } from "./useOnboarding";

export interface OnboardingGateProps {
  onOpenChange: (open: boolean) => void;
}

const kSteps = [
  { title: "Project", subtitle: "Create the website project" },
  { title: "Google data", subtitle: "Connect your Google accounts" },
  { title: "Site crawl", subtitle: "Collect technical evidence" },
  { title: "SERP evidence", subtitle: "Set up search evidence" },
];

type Wizard = ReturnType<typeof useOnboarding>;

export function OnboardingGate({ onOpenChange }: OnboardingGateProps) {
  const wizard = useOnboarding(onOpenChange);
  const titleId = useId();
  const { state, done, open } = wizard;
  if (!state.ready || !open) return null;
  const count = done.filter(Boolean).length;
  const crawlActive = state.crawlState === "running" || state.crawlState === "paused";

  return (
    <div className="onboarding">
      <div className="onboarding__dialog" role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <aside className="onboarding__side">
          <p className="onboarding__kicker">Project setup</p>
          <p className="onboarding__count">{`${count} of 4 completed`}</p>
          <progress className="onboarding__progress" aria-label="Setup progress" max={4} value={count} />
          <ol className="onboarding__steps">
            {kSteps.map((step, index) => {
              const enabled = index === 0 || done[index - 1] || (index === 3 && state.crawlState === "running");
              let note = step.subtitle;
              if (done[index]) note = "Complete";
              else if (index === 2 && state.crawlState === "paused") note = "Paused";
              else if (index === 2 && state.crawlState === "running") note = "Running in background";
              return (
                <li key={step.title}>
                  <button
                    type="button"
                    className={`onboarding__step${state.step === index ? " active" : ""}${done[index] ? " done" : ""}`}
                    aria-current={state.step === index ? "step" : undefined}
                    disabled={!enabled}
                    onClick={() => wizard.patch({ step: index, message: null })}
                  >
                    <span className="onboarding__step-mark" aria-hidden>
                      {done[index] ? <Check size={13} /> : index + 1}
                    </span>
                    <span className="onboarding__step-text">
                      <strong>{step.title}</strong>
                      <span>{note}</span>
                    </span>
                  </button>
                </li>
              );
            })}
          </ol>
        </aside>
        <section className="onboarding__main">
          <p className="onboarding__eyebrow">{`STEP ${state.step + 1} OF 4`}</p>
          {state.step === 0 ? <ProjectStep wizard={wizard} titleId={titleId} /> : null}
          {state.step === 1 ? <GoogleStep wizard={wizard} titleId={titleId} /> : null}
          {state.step === 2 ? <CrawlStep wizard={wizard} titleId={titleId} crawlActive={crawlActive} /> : null}
          {state.step === 3 ? <SerpStep wizard={wizard} titleId={titleId} /> : null}
        </section>
      </div>
    </div>
  );
}

function Message({ state }: { state: WizardState }) {
  if (!state.message) return null;
  return state.message.level === "warning" ? (
    <p className="onboarding__message warning" role="alert">
      {state.message.text}
    </p>
  ) : (
    <p className="onboarding__message" role="status">
      {state.message.text}
    </p>
  );
}

function Actions({ wizard, children }: { wizard: Wizard; children: ReactNode }) {
  const { state } = wizard;
  return (
    <>
      <Message state={state} />
      <div className="onboarding__actions">
        <button
          type="button"
          className="secondary-button"
          disabled={state.step === 0 || state.busy}
          onClick={() => wizard.patch({ step: Math.max(0, state.step - 1), message: null })}
        >
          Back
        </button>
        <div className="onboarding__forward">{children}</div>
      </div>
    </>
  );
}

function Heading({ titleId, title, text }: { titleId: string; title: string; text: ReactNode }) {
  return (
    <>
      <h2 id={titleId} className="onboarding__title">
        {title}
      </h2>
      <p className="onboarding__text">{text}</p>
    </>
  );
}

function ProjectStep({ wizard, titleId }: { wizard: Wizard; titleId: string }) {
  const { state, patch, actions } = wizard;
  return (
    <form
      className="onboarding__body"
      noValidate
      onSubmit={(event) => {
        event.preventDefault();
        void actions.createOrContinue();
      }}
    >
      <Heading titleId={titleId} title="Create your project" text="Add the website that Quillon should analyze." />
      <label className="profile-field">
        <span className="profile-label">Project name</span>
        <input value={state.projectName} placeholder="My website" disabled={state.project !== null} onChange={(e) => patch({ projectName: e.target.value })} />
      </label>
      <div className="profile-field">
        <label className="profile-label" htmlFor={`${titleId}-domain`}>
          Website URL
        </label>
        <input
          id={`${titleId}-domain`}
          value={state.domain}
          placeholder="https://example.com"
          autoCapitalize="none"
          autoCorrect="off"
          spellCheck={false}
          disabled={state.project !== null}
          aria-invalid={state.domainError !== ""}
          onChange={(e) => patch({ domain: e.target.value.toLowerCase(), domainError: "" })}
          onBlur={actions.checkDomain}
        />
        {state.domainError ? <span className="field-error">{state.domainError}</span> : null}
      </div>
      <Actions wizard={wizard}>
        <button type="submit" className="primary-button" disabled={state.busy}>
          {state.busy ? <Loader2 size={14} aria-hidden className="button-spinner" /> : null}
          {state.project ? "Continue" : "Create project"}
        </button>
      </Actions>
    </form>
  );
}

function serviceStatus(connected: boolean, reachable: boolean): string {
  if (connected) return reachable ? "Connected" : "Saved · verification pending";
  return reachable ? "Waiting for Google account" : "Status unavailable";
}

function GoogleStep({ wizard, titleId }: { wizard: Wizard; titleId: string }) {
  const { state, done, actions } = wizard;
  const { integration } = state;
  const anyConnected = integration.gsc || integration.ga4;
  const bothConnected = integration.gsc && integration.ga4;
  const services = [
    { id: "gsc" as const, name: "Google Search Console", label: "Search Console property", options: state.gscOptions, value: integration.gscProperty, connected: integration.gsc },
    { id: "ga4" as const, name: "Google Analytics 4", label: "GA4 property", options: state.ga4Options, value: integration.ga4Property, connected: integration.ga4 },
  ];
  let summary = bothConnected
    ? "Both connections are ready. Select their project properties above."
    : "Connect Google account and select both properties to continue.";
  if (!state.apiReachable) summary = "Saved selections are preserved. Waiting for the API to verify the connections.";
  return (
    <div className="onboarding__body">
      <Heading
        titleId={titleId}
        title="Connect Google data"
        text={
          <>
            Link one Google account, then choose the Search Console and Analytics properties used for this project.
            <strong className="onboarding__required"> Required — one authorization covers Search Console and Analytics</strong>
          </>
        }
      />
      <p className="onboarding__hint">After Google confirms access, Quillon refreshes this step and loads properties automatically.</p>
      <button type="button" className="secondary-button" disabled={!state.apiReachable || state.busy} onClick={() => void actions.connectGoogle()}>
        {anyConnected ? "Reconnect Google account" : "Connect Google account"}
      </button>
      <div className="onboarding__services">
        {services.map((service) => (
          <article key={service.id} className="onboarding__service" aria-label={service.name}>
            <div className="onboarding__service-head">
              <strong>{service.name}</strong>
              <span className={service.connected && state.apiReachable ? "success-pill" : "tag"}>{serviceStatus(service.connected, state.apiReachable)}</span>
            </div>
            {service.connected ? (
              <SelectMenu
                ariaLabel={service.label}
                value={service.value}
                options={service.options}
                placeholder={service.options.length === 0 ? "Loading properties…" : "Select property"}
                onChange={(value) => actions.chooseProperty(service.id, value)}
              />
            ) : (
              <p className="profile-note">Connect Google once to enable this data source.</p>
            )}
          </article>
        ))}
      </div>
      <div className="onboarding__summary-row">
        <p className="onboarding__summary">{summary}</p>
        {/* The fallback the pending-authorization message points to. */}
        <button type="button" className="text-button" disabled={state.busy} onClick={actions.refresh}>
          Refresh data
        </button>
      </div>
      <Actions wizard={wizard}>
        <button type="button" className="primary-button" disabled={!done[1] || state.busy} onClick={() => void actions.saveGoogle()}>
          Save &amp; continue
        </button>
      </Actions>
    </div>
  );
}

function CrawlStep({ wizard, titleId, crawlActive }: { wizard: Wizard; titleId: string; crawlActive: boolean }) {
  const { state, actions, patch } = wizard;
  const domain = state.project?.domain ?? state.domain;
  const crawlDone = state.integration.crawl;
  return (
    <div className="onboarding__body">
      <Heading
        titleId={titleId}
        title="Run the first site crawl"
        text={`The crawler collects technical and on-page evidence for ${domain}. You can configure SERP evidence while it runs.`}
      />
      {state.crawlNote ? (
        <p className="onboarding__note" role="status">
          {state.crawlNote}
        </p>
      ) : null}
      {crawlActive ? (
        <div className="onboarding__crawl-controls">
          {state.crawlState === "paused" ? (
            <button type="button" className="secondary-button" onClick={() => void actions.controlCrawl("resume")}>
              <Play size={14} aria-hidden />
              Resume crawl
            </button>
          ) : (
            <button type="button" className="secondary-button" onClick={() => void actions.controlCrawl("pause")}>
              <Pause size={14} aria-hidden />
              Pause crawl
            </button>
          )}
          <button type="button" className="secondary-button danger" onClick={() => void actions.controlCrawl("stop")}>
            <Square size={14} aria-hidden />
            Cancel crawl
          </button>
        </div>
      ) : null}
      <Actions wizard={wizard}>
        {!crawlDone && !crawlActive ? (
          <button type="button" className="primary-button" disabled={state.busy} onClick={() => void actions.runCrawl()}>
            {state.busy ? "Starting…" : state.crawlState === "stopped" ? "Restart crawl" : "Run crawl in background"}
          </button>
        ) : null}
        {crawlDone || state.crawlState === "running" ? (
          <button type="button" className="primary-button" onClick={() => patch({ step: 3, message: null })}>
            Continue to SERP evidence
          </button>
        ) : null}
      </Actions>
    </div>
  );
}

function SerpStep({ wizard, titleId }: { wizard: Wizard; titleId: string }) {
  const { state, actions, patch } = wizard;
  return (
    <form
      className="onboarding__body"
      onSubmit={(event) => {
        event.preventDefault();
        void actions.analyzeSerp();
      }}
    >
      <Heading titleId={titleId} title="Collect live SERP evidence" text="Enter one representative query for the project." />
      <label className="profile-field">
        <span className="profile-label">Representative keyword</span>
        <input value={state.serpQuery} onChange={(e) => patch({ serpQuery: e.target.value })} />
      </label>
      <Actions wizard={wizard}>
        <button type="submit" className="primary-button" disabled={state.busy}>
          {state.busy ? "Analyzing SERP…" : "Analyze SERP"}
        </button>
      </Actions>
    </form>
  );
}
