// The crawl settings' login helpers: form-login fields written as "name=value" lines, the steps
// of a browser session capture turned into the actions the core passes to the renderer, and the
// figures of the proxy tests as the tables show them.
import type { SessionAction } from "./api";

export const kMaxSessionSteps = 30;
export const kSessionStepTypes = ["fill", "click", "waitFor", "press", "navigate", "wait"] as const;
export type SessionStepType = (typeof kSessionStepTypes)[number];

export const kStepTypeLabels: Record<SessionStepType, string> = {
  fill: "Fill",
  click: "Click",
  waitFor: "Wait for",
  press: "Press",
  navigate: "Navigate",
  wait: "Wait",
};

// One step as the form holds it: every input as typed, the type deciding which count.
export interface SessionStep {
  type: SessionStepType;
  selector: string;
  value: string;
  key: string;
  url: string;
  ms: string;
}

export const emptyStep = (type: SessionStepType = "fill"): SessionStep => ({
  type,
  selector: "",
  value: "",
  key: "Enter",
  url: "",
  ms: "1000",
});

// Which inputs a step of this type shows, in order.
export function stepFields(type: SessionStepType): (keyof Omit<SessionStep, "type">)[] {
  switch (type) {
    case "fill":
      return ["selector", "value"];
    case "press":
      return ["selector", "key"];
    case "navigate":
      return ["url"];
    case "wait":
      return ["ms"];
    default:
      return ["selector"];
  }
}

function lineEntries(text: string): { name: string; value: string; line: number }[] {
  const out: { name: string; value: string; line: number }[] = [];
  text.split(/\r?\n/).forEach((raw, index) => {
    if (raw.trim() === "") return;
    const equals = raw.indexOf("=");
    out.push({
      name: (equals < 0 ? raw : raw.slice(0, equals)).trim(),
      value: equals < 0 ? "" : raw.slice(equals + 1),
      line: index + 1,
    });
  });
  return out;
}

// The message for login field lines that do not read as name=value, or "".
export function loginFieldsProblem(text: string): string {
  for (const entry of lineEntries(text)) {
    if (entry.name === "" || !text.split(/\r?\n/)[entry.line - 1].includes("=")) {
      return `Line ${entry.line} of the login form fields needs a name, "=" and a value`;
    }
  }
  return "";
}

// "name=value" lines as the crawl's loginFields; a later line of the same name wins. Lines
// without a name are left out (loginFieldsProblem names them).
export function loginFieldsFromText(text: string): Record<string, string> {
  const fields: Record<string, string> = {};
  for (const entry of lineEntries(text)) {
    if (entry.name !== "") fields[entry.name] = entry.value;
  }
  return fields;
}

export function loginFieldsText(fields: Record<string, string>): string {
  return Object.entries(fields)
    .map(([name, value]) => `${name}=${value}`)
    .join("\n");
}

// The steps as actions, or the first step's problem.
export function sessionActions(steps: SessionStep[]): { actions: SessionAction[]; problem: string } {
  const actions: SessionAction[] = [];
  for (const [index, step] of steps.entries()) {
    const where = `Step ${index + 1}`;
    const selector = step.selector.trim();
    if (stepFields(step.type).includes("selector") && selector === "") {
      return { actions: [], problem: `${where} needs a CSS selector` };
    }
    switch (step.type) {
      case "fill":
        actions.push({ type: "fill", selector, value: step.value });
        break;
      case "click":
      case "waitFor":
        actions.push({ type: step.type, selector });
        break;
      case "press":
        if (step.key.trim() === "") return { actions: [], problem: `${where} needs a key` };
        actions.push({ type: "press", selector, key: step.key.trim() });
        break;
      case "navigate":
        if (step.url.trim() === "") return { actions: [], problem: `${where} needs a URL` };
        actions.push({ type: "navigate", url: step.url.trim() });
        break;
      case "wait": {
        const ms = /^\d+$/.test(step.ms.trim()) ? Number(step.ms.trim()) : NaN;
        if (!Number.isSafeInteger(ms)) return { actions: [], problem: `${where} needs a whole number of milliseconds` };
        actions.push({ type: "wait", ms });
        break;
      }
    }
  }
  return { actions, problem: "" };
}

export function latencyText(ms: number): string {
  return `${Math.round(ms).toLocaleString("en-US")} ms`;
}

export function rateText(percent: number): string {
  const rounded = Math.round(percent * 10) / 10;
  return `${Number.isInteger(rounded) ? rounded.toFixed(0) : rounded.toFixed(1)}%`;
}
