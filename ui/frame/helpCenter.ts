// The Help view's content: where it comes from (the core's week-long cache, else the service,
// else an older cached copy), when it counts as complete, and the view's pure logic (search,
// questions, the contact form's checks).
import { cloudRequest } from "../lib/cloud";
import { invoke } from "../lib/invoke";
import { messageOf } from "../lib/loadable";

export const HELP_CENTER_CACHE_KEY = "help-center:v1";

export interface HelpFaq {
  question: string;
  answer: string;
}
export interface HelpTopic {
  id: string;
  icon: string;
  accent: string;
  title: string;
  description: string;
  articleTitle: string;
  articleBody: string[];
  faq?: HelpFaq[];
}
export interface HelpCenterContent {
  version: string;
  title: string;
  subtitle?: string;
  brand?: string;
  searchPlaceholder: string;
  noResultsText?: string;
  topics: HelpTopic[];
  featured: { articleId: string; eyebrow?: string; title?: string; summary?: string; ctaLabel?: string };
  quickTips: { title?: string; items: string[]; ctaLabel?: string };
  support: { title?: string; description?: string; ctaLabel?: string; email: string };
}
interface HelpCenterCacheEntry {
  content: unknown;
  fetchedAt: number;
  expiresAt: number;
  isFresh: boolean;
}

export const kIncompleteHelpText = "The Help Center response is incomplete.";

const filled = (value: unknown) => typeof value === "string" && value !== "";
const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

export function isCompleteHelpCenter(value: unknown): value is HelpCenterContent {
  if (!isObject(value)) return false;
  const { featured, quickTips, support, topics } = value;
  return (
    filled(value.version) &&
    filled(value.title) &&
    filled(value.searchPlaceholder) &&
    Array.isArray(topics) &&
    topics.length > 0 &&
    isObject(featured) &&
    filled(featured.articleId) &&
    isObject(quickTips) &&
    Array.isArray(quickTips.items) &&
    isObject(support) &&
    filled(support.email)
  );
}

export const HELP_TOPIC_ICONS = ["globe", "shield", "chart", "link", "users", "sliders"] as const;
export const HELP_TOPIC_ACCENTS = ["emerald", "cyan", "violet", "amber", "blue", "rose"] as const;

// The colour class of a topic: an unknown accent counts as "emerald".
export function helpAccentClass(accent: string): string {
  return `help-accent-${(HELP_TOPIC_ACCENTS as readonly string[]).includes(accent) ? accent : "emerald"}`;
}

async function loadOnce(): Promise<HelpCenterContent> {
  const cached = await invoke<HelpCenterCacheEntry | null>("load_help_center_cache", { cacheKey: HELP_CENTER_CACHE_KEY });
  if (cached?.isFresh && isCompleteHelpCenter(cached.content)) return cached.content;
  try {
    const content = await cloudRequest<unknown>("/help-center", { silent: true });
    if (!isCompleteHelpCenter(content)) throw new Error(kIncompleteHelpText);
    await invoke<null>("save_help_center_cache", { cacheKey: HELP_CENTER_CACHE_KEY, content });
    return content;
  } catch (error) {
    if (cached && isCompleteHelpCenter(cached.content)) return cached.content;
    throw error instanceof Error ? error : new Error(messageOf(error));
  }
}

let helpCenterRequest: Promise<HelpCenterContent> | null = null;

// The content, or the failure's message. Calls made while a load runs share its result.
export function loadHelpCenter(): Promise<HelpCenterContent> {
  if (!helpCenterRequest) {
    helpCenterRequest = loadOnce().finally(() => {
      helpCenterRequest = null;
    });
  }
  return helpCenterRequest;
}

// The topics a query finds: all for a blank query, else those whose texts contain it.
export function filterTopics(topics: HelpTopic[], query: string): HelpTopic[] {
  const needle = query.trim().toLocaleLowerCase();
  if (needle === "") return topics;
  return topics.filter((topic) =>
    [topic.title, topic.description, topic.articleTitle, ...(topic.articleBody ?? [])]
      .join(" ")
      .toLocaleLowerCase()
      .includes(needle),
  );
}

// The topic's own questions, else one per paragraph of its article.
export function faqOf(topic: HelpTopic): HelpFaq[] {
  if (topic.faq && topic.faq.length > 0) return topic.faq;
  return (topic.articleBody ?? []).map((answer, index) => ({
    question: index === 0 ? `What should I know about ${topic.title}?` : "What is the next step?",
    answer,
  }));
}

export const kSubjectMax = 140;
export const kMessageMax = 5000;

// The contact form's refusal of a subject and message, or "" when they may be sent.
export function supportFormProblem(subject: string, message: string): string {
  if (subject.trim().length < 3) return "Subject must have at least 3 characters.";
  const length = message.trim().length;
  if (length < 10) return `Message must have at least 10 characters. Current length: ${length}.`;
  return "";
}

export const sendSupportMessage = (subject: string, message: string) =>
  cloudRequest<unknown>("/support/contact", {
    method: "POST",
    body: JSON.stringify({ subject: subject.trim(), message: message.trim() }),
  });

// The support address the form names: a build setting.
export const kSupportEmail: string =
  (import.meta.env?.VITE_QUILLON_SUPPORT_EMAIL as string | undefined) || "support@quillon.app";
