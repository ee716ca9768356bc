// "Capture browser session": the rendering service opens the login page in a headless browser,
// replays the steps given here (fill, click, wait for, press, navigate, wait) and reports the
// cookies it then holds. The login host's cookies become the crawl's "Cookies", in place of the
// form login.
import { Camera, Plus, X } from "lucide-react";
import { useState } from "react";
import { captureBrowserSession, type CapturedBrowserSession } from "./api";
import {
  emptyStep,
  kMaxSessionSteps,
  kSessionStepTypes,
  kStepTypeLabels,
  sessionActions,
  stepFields,
  type SessionStep,
  type SessionStepType,
} from "./sessionLogic";
import { useAction } from "./useAction";

const kFieldLabels: Record<keyof Omit<SessionStep, "type">, string> = {
  selector: "selector",
  value: "value",
  key: "key",
  url: "URL",
  ms: "milliseconds",
};
const kPlaceholders: Record<keyof Omit<SessionStep, "type">, string> = {
  selector: "#email",
  value: "Text to type",
  key: "Enter",
  url: "https://example.com/account",
  ms: "1000",
};

function StepRow({
  index,
  step,
  onChange,
  onRemove,
}: {
  index: number;
  step: SessionStep;
  onChange: (next: SessionStep) => void;
  onRemove: () => void;
}) {
  const n = index + 1;
  return (
    <li className="crawl-session__step">
      <span className="crawl-session__number">{n}</span>
      <select
        aria-label={`Step ${n} action`}
        value={step.type}
        onChange={(e) => onChange({ ...step, type: e.target.value as SessionStepType })}
      >
        {kSessionStepTypes.map((type) => (
          <option key={type} value={type}>
            {kStepTypeLabels[type]}
          </option>
        ))}
      </select>
      {stepFields(step.type).map((field) => (
        <input
          key={field}
          aria-label={`Step ${n} ${kFieldLabels[field]}`}
          type={field === "value" && step.selector.toLowerCase().includes("password") ? "password" : "text"}
          value={step[field]}
          placeholder={kPlaceholders[field]}
          onChange={(e) => onChange({ ...step, [field]: e.target.value })}
        />
      ))}
      <button type="button" className="text-button danger" aria-label={`Remove step ${n}`} onClick={onRemove}>
        <X size={14} aria-hidden />
      </button>
    </li>
  );
}

export function BrowserSessionCapture({
  defaultLoginUrl,
  onCaptured,
}: {
  defaultLoginUrl: string;
  onCaptured: (cookieHeader: string) => void;
}) {
  const [loginUrl, setLoginUrl] = useState("");
  const [steps, setSteps] = useState<SessionStep[]>([]);
  const [captured, setCaptured] = useState<CapturedBrowserSession | null>(null);
  const capture = useAction();
  const url = loginUrl.trim() === "" ? defaultLoginUrl.trim() : loginUrl.trim();

  const update = (index: number, next: SessionStep) => setSteps(steps.map((step, i) => (i === index ? next : step)));
  const run = () =>
    capture.run(async () => {
      setCaptured(null);
      const { actions, problem } = sessionActions(steps);
      if (problem !== "") throw problem;
      const session = await captureBrowserSession(url, actions);
      setCaptured(session);
      onCaptured(session.cookieHeader);
    });

  return (
    <section className="crawl-session" aria-label="Capture browser session" aria-busy={capture.busy}>
      <div className="crawl-profiles__head">
        <h3 className="crawl-profiles__title">Capture browser session</h3>
        <p className="crawl-profiles__note">Maximum 30 actions and 60 seconds.</p>
      </div>
      <label className="crawl-field crawl-field--url">
        <span className="crawl-field__label">Session login URL</span>
        <input value={loginUrl} placeholder={defaultLoginUrl.trim() || "https://example.com/login"} onChange={(e) => setLoginUrl(e.target.value)} />
      </label>
      {steps.length > 0 ? (
        <ol className="crawl-session__steps" aria-label="Session steps">
          {steps.map((step, index) => (
            <StepRow
              key={index}
              index={index}
              step={step}
              onChange={(next) => update(index, next)}
              onRemove={() => setSteps(steps.filter((_, i) => i !== index))}
            />
          ))}
        </ol>
      ) : (
        <div className="crawl-profiles__empty">No steps: the page is opened and its cookies read.</div>
      )}
      <div className="crawl-session__bar">
        <button
          type="button"
          className="text-button"
          disabled={steps.length >= kMaxSessionSteps || capture.busy}
          onClick={() => setSteps([...steps, emptyStep(steps.length === 0 ? "fill" : "click")])}
        >
          <Plus size={14} aria-hidden />
          Add step
        </button>
        <button type="button" className="secondary-button" disabled={capture.busy || url === ""} onClick={run}>
          <Camera size={15} aria-hidden />
          {capture.busy ? "Capturing session…" : "Capture session"}
        </button>
      </div>
      {capture.error ? (
        <div className="form-error" role="alert">
          {capture.error}
        </div>
      ) : null}
      {captured ? (
        <div className="crawl-session__result" role="status">
          <div>
            <strong>{`${captured.cookieCount} ${captured.cookieCount === 1 ? "cookie" : "cookies"} captured`}</strong>
            <span>{" — now in Cookies; the login URL and form fields were cleared."}</span>
          </div>
          <div className="crawl-session__final">{`Final URL: ${captured.finalUrl}`}</div>
          {captured.screenshotDataUrl.startsWith("data:image/") ? (
            <img className="crawl-session__shot" src={captured.screenshotDataUrl} alt="Screenshot of the final page" />
          ) : null}
        </div>
      ) : null}
    </section>
  );
}
