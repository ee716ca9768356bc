// The audit rule engine: crawled pages are checked against the audit rules authored on the cloud
// service, remotely when the service answers and otherwise from a local copy of the executable
// rules that the core keeps encrypted on disk. Results go to the core through `syncFindings`.
import { cloudRequest, getSessionToken } from "../lib/cloud";
import { invoke } from "../lib/invoke";
import { syncFindings, type FindingSeverity, type RequirementFindingInput } from "./findingsSync";

export interface RuleCondition {
  field?: string;
  operator?: string;
  value?: unknown;
}

// Only these keys of a rule are read; the rest of its format belongs to the service.
export interface SeoRule {
  code?: string;
  name?: string;
  severity?: string;
  confidence?: string;
  recommendation?: string;
  impact?: string;
  executionMode?: string;
  status?: string;
  detectorId?: string;
  applicablePageTypes?: string[];
  condition?: RuleCondition;
}

export interface RuleCachePayload {
  schemaVersion: 2;
  savedAt: number;
  rules: SeoRule[];
}

// The crawl row fields the rules read.
export interface RuleRow {
  url: string;
  status?: number;
  contentType?: string;
  title?: string;
  description?: string | null;
  h1?: string;
  canonical?: string;
  wordCount?: number;
  inlinks?: number | null;
  structuredDataCount?: number | null;
}

export type RuleFacts = Record<string, unknown>;

export interface RulePage {
  url: string;
  pageType: "html" | "asset";
  language: string;
  facts: RuleFacts;
}

export interface RemoteFinding {
  code: string;
  name?: string;
  severity?: string;
  recommendation?: string;
  impact?: string;
  fixPattern?: { validation?: string[] };
  affectedUrls?: string[];
}

export interface RuleEvaluationSummary {
  evaluationId?: string;
  evaluationIds?: string[];
  ruleCount: number;
  findingCount: number;
  detectedRuleCodes: string[];
  findings: RemoteFinding[];
  source: "api" | "encrypted-cache";
}

export const RULE_CACHE_MAX_AGE_MS = 86_400_000;
export const kRemoteBatchSize = 300;
export const kApiRulesSource = "Audit Rules · API";
export const kLocalRulesSource = "Audit Rules · Local";
const kRulesPath = "/seo/rules?executionMode=local&status=executable";

// Set by the first successful load or refresh; the disk copy is not read again afterwards.
let ruleCacheMemory: RuleCachePayload | null = null;

// For tests: forget the copy in memory, as a reload of the front end does.
export function forgetRuleCacheMemory(): void {
  ruleCacheMemory = null;
}

// The payload when it has the current shape, else null.
export function acceptRuleCache(text: string): RuleCachePayload | null {
  if (text === "") return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!value || typeof value !== "object") return null;
  const payload = value as Partial<RuleCachePayload>;
  if (payload.schemaVersion !== 2) return null;
  if (typeof payload.savedAt !== "number" || !Number.isFinite(payload.savedAt)) return null;
  if (!Array.isArray(payload.rules)) return null;
  return payload as RuleCachePayload;
}

// The accepted cache or null; a failing command or an unreadable cache counts as none.
export async function loadRuleCache(): Promise<RuleCachePayload | null> {
  if (ruleCacheMemory) return ruleCacheMemory;
  try {
    const accepted = acceptRuleCache(await invoke<string>("load_local_seo_rule_cache", {}));
    if (accepted) ruleCacheMemory = accepted;
    return accepted;
  } catch {
    return null;
  }
}

export function isExecutableLocalRule(rule: SeoRule): boolean {
  return rule.executionMode === "local" && rule.status === "executable" && typeof rule.detectorId === "string" && rule.detectorId !== "";
}

// The executable local rules. Never fails: a refresh that fails leaves the previous rules (or
// none) in use and is tried again at the next call. `force` refreshes a young copy too.
export async function getSeoRules(force = false): Promise<SeoRule[]> {
  const cache = await loadRuleCache();
  const cached = cache?.rules ?? [];
  if (!force && cache && Date.now() - cache.savedAt < RULE_CACHE_MAX_AGE_MS) return cached;
  if (getSessionToken() === "") return cached;
  try {
    const reply = await cloudRequest<{ rules?: SeoRule[] } | null>(kRulesPath);
    const rules = (Array.isArray(reply?.rules) ? reply.rules : []).filter(isExecutableLocalRule);
    const payload: RuleCachePayload = { schemaVersion: 2, savedAt: Date.now(), rules };
    await invoke<null>("save_local_seo_rule_cache", { payload: JSON.stringify(payload) });
    ruleCacheMemory = payload;
    return rules;
  } catch {
    return cached;
  }
}

export function ruleFacts(row: RuleRow): RuleFacts {
  return {
    url: row.url,
    status: row.status,
    title: row.title,
    meta_description: row.description ?? "",
    h1: row.h1,
    canonical: row.canonical,
    word_count: row.wordCount,
    internal_inlinks: row.inlinks ?? 0,
    structured_data_count: row.structuredDataCount ?? 0,
  };
}

const isHtml = (row: RuleRow) => (row.contentType ?? "").includes("text/html");

export function rulePage(row: RuleRow): RulePage {
  return { url: row.url, pageType: isHtml(row) ? "html" : "asset", language: "", facts: ruleFacts(row) };
}

export const ruleValueHelpers = {
  numberOf(value: unknown): number {
    const number = Number(value);
    return Number.isNaN(number) ? 0 : number;
  },
  // An array's length; a text's comma-separated parts (none when it is blank); else its number.
  countOf(value: unknown): number {
    if (Array.isArray(value)) return value.length;
    if (typeof value === "string") return value.trim() === "" ? 0 : value.split(",").length;
    return ruleValueHelpers.numberOf(value);
  },
  normalOf(value: unknown): string {
    if (value === null || value === undefined) return "";
    return String(value).trim().toLowerCase();
  },
};

// "low,high" of two finite numbers, else null.
function rangeOf(value: unknown): [number, number] | null {
  if (typeof value !== "string") return null;
  const parts = value.split(",");
  if (parts.length !== 2) return null;
  const [low, high] = parts.map((part) => (part.trim() === "" ? Number.NaN : Number(part)));
  return Number.isFinite(low) && Number.isFinite(high) ? [low, high] : null;
}

export function evaluateRuleCondition(condition: RuleCondition | undefined, facts: RuleFacts): boolean {
  const field = condition?.field;
  const operator = condition?.operator;
  if (!field || !operator) return false;
  const present = Object.prototype.hasOwnProperty.call(facts, field);
  const fact = present ? facts[field] : undefined;
  const { numberOf, countOf, normalOf } = ruleValueHelpers;
  const value = condition.value;
  if (operator === "is_empty" || operator === "missing") return !present || fact == null || normalOf(fact) === "";
  if (!present) return false;
  switch (operator) {
    case "is_not_empty":
      return fact != null && normalOf(fact) !== "";
    case "equals":
      return normalOf(fact) === normalOf(value);
    case "not_equals":
      return normalOf(fact) !== normalOf(value);
    case "contains":
      return normalOf(fact).includes(normalOf(value));
    case "not_contains":
      return !normalOf(fact).includes(normalOf(value));
    case "greater_than":
      return numberOf(fact) > numberOf(value);
    case "less_than":
      return numberOf(fact) < numberOf(value);
    case "between": {
      const range = rangeOf(value);
      return range !== null && range[0] <= numberOf(fact) && numberOf(fact) <= range[1];
    }
    case "count_gt":
      return countOf(fact) > numberOf(value);
    case "count_lt":
      return countOf(fact) < numberOf(value);
    default:
      return false;
  }
}

export function severityWord(severity: unknown): FindingSeverity {
  const word = String(severity ?? "").toLowerCase();
  if (word === "critical") return "Critical";
  if (word === "high") return "High";
  if (word === "medium") return "Medium";
  return "Opportunity";
}

export function ruleApplies(rule: SeoRule, row: RuleRow): boolean {
  const types = Array.isArray(rule.applicablePageTypes) ? rule.applicablePageTypes : ["html"];
  return types.some((type) => type === "all" || (type === "html" && isHtml(row)));
}

// Findings of several batches, one per code: the first supplies the fields, later ones add
// their URLs in order of first appearance.
export function mergeRemoteFindings(batches: RemoteFinding[][]): RemoteFinding[] {
  const byCode = new Map<string, RemoteFinding>();
  for (const finding of batches.flat()) {
    const known = byCode.get(finding.code);
    if (!known) {
      byCode.set(finding.code, { ...finding, affectedUrls: [...new Set(finding.affectedUrls ?? [])] });
      continue;
    }
    const urls = known.affectedUrls ?? [];
    for (const url of finding.affectedUrls ?? []) if (!urls.includes(url)) urls.push(url);
  }
  return [...byCode.values()];
}

export function remoteFindingInput(finding: RemoteFinding): RequirementFindingInput {
  const validation = finding.fixPattern?.validation ?? [];
  const validate = validation.length > 0 ? `Validate: ${validation.join(" ")}` : "";
  return {
    source: kApiRulesSource,
    name: finding.name ?? finding.code,
    severity: severityWord(finding.severity),
    confidence: "High",
    effort: "Medium",
    fixability: "Assisted",
    fix: `${finding.recommendation ?? ""} ${validate} Impact: ${finding.impact ?? ""}`,
    urls: finding.affectedUrls ?? [],
  };
}

interface EvaluationReply {
  evaluationId?: string;
  findings?: RemoteFinding[];
}

async function evaluateRemotely(projectId: string, numericId: number, pages: RulePage[]): Promise<RuleEvaluationSummary> {
  const replies: EvaluationReply[] = [];
  for (let at = 0; at < pages.length; at += kRemoteBatchSize) {
    replies.push(
      await cloudRequest<EvaluationReply>("/seo/evaluations", {
        method: "POST",
        body: JSON.stringify({ projectId: numericId, pages: pages.slice(at, at + kRemoteBatchSize) }),
      }),
    );
  }
  const merged = mergeRemoteFindings(replies.map((reply) => (Array.isArray(reply?.findings) ? reply.findings : [])));
  // Nothing found syncs nothing, so earlier remote groups stay.
  if (merged.length > 0) await syncFindings(projectId, merged.map(remoteFindingInput));
  const evaluationIds = replies.map((reply) => String(reply?.evaluationId ?? ""));
  return {
    evaluationId: evaluationIds[0],
    evaluationIds,
    ruleCount: merged.length,
    findingCount: merged.length,
    detectedRuleCodes: merged.map((finding) => finding.code),
    findings: merged,
    source: "api",
  };
}

export function localFindingInput(rule: SeoRule, urls: string[]): RequirementFindingInput {
  return {
    source: kLocalRulesSource,
    name: rule.name ?? rule.code ?? "",
    severity: severityWord(rule.severity),
    confidence: rule.confidence === "high" ? "High" : "Medium",
    effort: "Medium",
    fixability: "Assisted",
    fix: `${rule.recommendation ?? ""} Impact: ${rule.impact ?? ""}`,
    urls,
  };
}

// Evaluates the crawl rows on the service when the project id is a positive number, else (or when
// that fails, its sync included) from the local rules. A failing local sync reaches the caller.
export async function evaluateSeoRules(projectId: string | number, rows: RuleRow[]): Promise<RuleEvaluationSummary> {
  const id = String(projectId);
  const numericId = Number(projectId);
  const pages = rows.map(rulePage);
  if (numericId > 0 && pages.length > 0) {
    try {
      return await evaluateRemotely(id, numericId, pages);
    } catch {
      // The cloud client has shown its notice; the local rules take over.
    }
  }
  const rules = await getSeoRules();
  const findings = rules.map((rule) =>
    localFindingInput(
      rule,
      rows.filter((row) => ruleApplies(rule, row) && evaluateRuleCondition(rule.condition, ruleFacts(row))).map((row) => row.url),
    ),
  );
  // Findings without URLs are sent too: they clear the groups of rules that no longer match.
  if (rules.length > 0) await syncFindings(id, findings);
  const detected = rules.filter((_, i) => findings[i].urls.length > 0);
  return {
    ruleCount: rules.length,
    findingCount: detected.length,
    detectedRuleCodes: detected.map((rule) => rule.code ?? ""),
    findings: [],
    source: "encrypted-cache",
  };
}

export const SeoRuleEngine = { loadRuleCache, getSeoRules, ruleFacts, ruleValueHelpers, evaluateRuleCondition, evaluateSeoRules };
