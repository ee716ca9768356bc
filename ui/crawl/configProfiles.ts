// Crawl configuration profiles on the front end: the configuration form turned into the text a
// profile keeps, and a loaded profile laid over the form. Secrets (cookies, login fields, custom
// headers, proxy URLs) never go into a profile, and loading one leaves the form's own untouched.
import { DEFAULT_CONFIG, type CrawlConfigForm } from "./crawlLogic";

// The keys the core refuses in a profile.
export const PROFILE_SECRET_KEYS = ["cookies", "loginFields", "customHeaders", "proxyUrl"] as const;

type SecretKey = (typeof PROFILE_SECRET_KEYS)[number];
type KeptKey = Exclude<keyof CrawlConfigForm, SecretKey>;

const isSecret = (key: string): key is SecretKey => (PROFILE_SECRET_KEYS as readonly string[]).includes(key);

const keptKeys = (Object.keys(DEFAULT_CONFIG) as (keyof CrawlConfigForm)[]).filter(
  (key): key is KeptKey => !isSecret(key),
);

// The form's settings as one JSON object, secrets left out.
export function profileText(form: CrawlConfigForm): string {
  const kept: Partial<Record<KeptKey, string | boolean>> = {};
  for (const key of keptKeys) kept[key] = form[key];
  return JSON.stringify(kept);
}

// A stored value as the form holds it: texts as typed, switches as booleans. Numbers and lists
// (a profile written with crawl option values) read as their text; anything else is refused.
function formValue(value: unknown, wanted: "string" | "boolean", separator: string): string | boolean | undefined {
  if (wanted === "boolean") return typeof value === "boolean" ? value : undefined;
  if (typeof value === "string") return value;
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  if (Array.isArray(value) && value.every((item) => typeof item === "string")) return value.join(separator);
  return undefined;
}

// The form after loading the profile: every kept field from the profile (its default where the
// profile lacks it or holds something unreadable), the secret fields as they were. Throws when
// the text is not a JSON object.
export function applyProfile(form: CrawlConfigForm, configJson: string): CrawlConfigForm {
  const parsed: unknown = JSON.parse(configJson);
  if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed)) {
    throw new Error("The saved profile is not a crawl configuration");
  }
  const stored = parsed as Record<string, unknown>;
  const next: CrawlConfigForm = { ...form };
  for (const key of keptKeys) {
    const fallback = DEFAULT_CONFIG[key];
    const wanted = typeof fallback === "boolean" ? "boolean" : "string";
    const value = formValue(stored[key], wanted, key === "customRobotsRules" ? "\n" : ", ");
    (next as unknown as Record<string, string | boolean>)[key] = value ?? fallback;
  }
  return next;
}

// SQLite's "YYYY-MM-DD HH:MM:SS" (UTC) as a local date and time; the text itself when it does not
// read as one.
export function savedAtText(updatedAt: string, locale?: string): string {
  const match = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})$/.exec(updatedAt);
  if (!match) return updatedAt;
  const [, y, mo, d, h, mi, s] = match.map(Number);
  const date = new Date(Date.UTC(y, mo - 1, d, h, mi, s));
  return date.toLocaleString(locale, { dateStyle: "medium", timeStyle: "short" });
}
