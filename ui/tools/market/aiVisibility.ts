// What the AI Visibility view makes of the service's tracked prompts and archived answers: the
// normalised records, the rates over the successful answers, the day-by-day trend and the
// competitor list of the form.

export interface TrackedPrompt {
  id: number;
  projectId: number | string;
  prompt: string;
  engines: string[];
  competitors: string[];
}

export interface VisibilityResult {
  id: number;
  engine: string;
  answer: string;
  citations: string[];
  competitorMentions: unknown[];
  mentioned: boolean;
  sentiment: string;
  sentimentMethod?: string;
  error?: string | null;
  createdAt: string;
}

export const VISIBILITY_ENGINES: { id: string; label: string }[] = [
  { id: "openai", label: "AI assistant" },
  { id: "perplexity", label: "perplexity" },
  { id: "gemini", label: "gemini" },
  { id: "claude", label: "claude" },
  { id: "copilot", label: "copilot" },
  { id: "google-ai-overview", label: "google-ai-overview" },
];
export const kDefaultEngines = ["openai", "perplexity"];

const listOf = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

export function normalizePrompts(value: unknown): TrackedPrompt[] {
  return listOf<Record<string, unknown>>(value).map((prompt) => ({
    ...(prompt as unknown as TrackedPrompt),
    engines: listOf<string>(prompt.engines),
    competitors: listOf<string>(prompt.competitors),
  }));
}

// With no project every prompt of the account is listed.
export const promptsOfProject = (prompts: TrackedPrompt[], projectId: string) =>
  projectId === "" ? prompts : prompts.filter((prompt) => String(prompt.projectId) === projectId);

export function normalizeResults(value: unknown): VisibilityResult[] {
  return listOf<Record<string, unknown>>(value).map((result) => ({
    ...(result as unknown as VisibilityResult),
    answer: typeof result.answer === "string" ? result.answer : "",
    citations: listOf<string>(result.citations),
    competitorMentions: listOf<unknown>(result.competitorMentions),
  }));
}

export const isFailed = (result: VisibilityResult) => typeof result.error === "string" && result.error !== "";

// A whole percentage, halves up; 0 when there is nothing to divide by.
export const percent = (part: number, whole: number) => (whole > 0 ? Math.floor((100 * part) / whole + 0.5) : 0);

export interface VisibilityRates {
  runs: number;
  mentionRate: number;
  citationRate: number;
  shareOfVoice: number;
}

export function visibilityRates(results: VisibilityResult[]): VisibilityRates {
  const ok = results.filter((result) => !isFailed(result));
  const mentioned = ok.filter((result) => result.mentioned).length;
  const cited = ok.filter((result) => result.citations.length > 0).length;
  const competitors = ok.reduce((sum, result) => sum + result.competitorMentions.length, 0);
  return {
    runs: ok.length,
    mentionRate: percent(mentioned, ok.length),
    citationRate: percent(cited, ok.length),
    shareOfVoice: percent(mentioned, mentioned + competitors),
  };
}

export interface TrendDay {
  date: string;
  label: string;
  runs: number;
  mentions: number;
  cited: number;
}

export const kTrendDays = 14;

// The successful answers by the stored date of their run, the latest 14 dates, oldest first.
export function visibilityTrend(results: VisibilityResult[]): TrendDay[] {
  const days = new Map<string, TrendDay>();
  for (const result of results) {
    if (isFailed(result)) continue;
    const date = String(result.createdAt ?? "").slice(0, 10);
    const day = days.get(date) ?? { date, label: date.slice(5, 10), runs: 0, mentions: 0, cited: 0 };
    day.runs += 1;
    if (result.mentioned) day.mentions += 1;
    if (result.citations.length > 0) day.cited += 1;
    days.set(date, day);
  }
  return [...days.values()].sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0)).slice(-kTrendDays);
}

export const competitorList = (text: string) =>
  text
    .split(",")
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "");

// A ticked engine leaves the selection; an unticked one joins it at the end.
export const toggleEngine = (selected: string[], engine: string) =>
  selected.includes(engine) ? selected.filter((id) => id !== engine) : [...selected, engine];

export const promptLine = (prompt: TrackedPrompt) =>
  `${prompt.engines.join(" · ")} · competitors: ${prompt.competitors.length > 0 ? prompt.competitors.join(", ") : "none"}`;

// An error as the view's message line shows it: a command's message as it is, an error object
// as its type name and message.
export function errorText(error: unknown): string {
  if (error instanceof Error) return `${error.name}: ${error.message}`;
  return typeof error === "string" ? error : String(error);
}
