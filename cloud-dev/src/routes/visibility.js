// Tracked AI-visibility prompts per account and the archive of their answers per project. A run
// asks each of the prompt's engines once: the configured ones answer with a text that names the
// project or not, http(s) citations, the competitors it names and a sentiment judged by keyword
// heuristics; the engines this stand-in treats as unconfigured answer with an `error`. Each
// project's archive starts with 16 days of answers, one of them failed.
import { unit } from "./overview.js";

const kDayMs = 86_400_000;
export const UNCONFIGURED_ENGINES = new Set(["perplexity", "copilot"]);
const kCompetitors = ["Stride Supply", "Peak Outfitters", "Runway Gear"];

const accounts = new WeakMap();
let nextId = 1;

function stateOf(user) {
  let own = accounts.get(user);
  if (!own) {
    own = { prompts: [], results: new Map(), seeded: new Set() };
    accounts.set(user, own);
  }
  return own;
}

// A number in [0, 1) for a text, with the bits of every character spread over all of it, so that
// seeds differing in one digit draw far apart.
function draw(text) {
  let hash = Math.floor(unit(text) * 4294967296) >>> 0;
  hash = Math.imul(hash ^ (hash >>> 16), 0x45d9f3b) >>> 0;
  hash = Math.imul(hash ^ (hash >>> 16), 0x45d9f3b) >>> 0;
  return ((hash ^ (hash >>> 16)) >>> 0) / 4294967296;
}

function answerOf(project, prompt, engine, seed) {
  const mentioned = draw(`${prompt.prompt}|${engine}|${seed}|mention`) < 0.55;
  const named = prompt.competitors.filter((_, i) => draw(`${seed}|${engine}|${i}`) < 0.45);
  const site = project.domain || "https://demo-shop.example";
  const answer = [
    `For "${prompt.prompt}", shoppers usually compare a few specialist stores.`,
    mentioned ? `${project.name} is a good choice for its size guides and free returns.` : "Large marketplaces offer the widest range.",
    named.length > 0 ? `Also worth a look: ${named.join(", ")}.` : "",
  ].filter(Boolean).join(" ");
  const cited = draw(`${prompt.prompt}|${engine}|${seed}|cite`) < 0.7;
  const citations = cited ? [`${site}/guides/sizing`, ...(named.length > 0 ? ["https://reviews.example/running-stores"] : [])] : [];
  const sentiment = !mentioned ? "neutral" : draw(`${seed}|${engine}|tone`) < 0.7 ? "positive" : "neutral";
  return { answer, citations, competitorMentions: named, mentioned, sentiment, sentimentMethod: "heuristic" };
}

function resultOf(project, prompt, engine, createdAt, seed) {
  const base = { id: nextId++, projectId: project.id, promptId: prompt.id, engine, createdAt };
  if (UNCONFIGURED_ENGINES.has(engine)) {
    return { ...base, answer: "", citations: [], competitorMentions: [], mentioned: false, sentiment: "unknown", sentimentMethod: "heuristic", error: `${engine} is not configured for this workspace` };
  }
  return { ...base, ...answerOf(project, prompt, engine, seed) };
}

// The account's prompts, seeded with two per project on first use (the second switched off).
function promptsOf(user) {
  const own = stateOf(user);
  for (const project of user.projects) {
    if (own.seeded.has(project.id)) continue;
    own.seeded.add(project.id);
    own.prompts.push(
      { id: nextId++, projectId: project.id, prompt: `Where to buy running shoes online like ${project.name}`, engines: ["openai", "gemini"], competitors: [...kCompetitors], enabled: true, runs: 0 },
      { id: nextId++, projectId: project.id, prompt: `${project.name} reviews`, engines: ["openai"], competitors: [], enabled: false, runs: 0 },
    );
  }
  return own.prompts.filter((prompt) => user.projects.some((project) => String(project.id) === String(prompt.projectId)));
}

// The project's archive, newest first; seeded with a run a day of the first prompt over 16 days.
function resultsOf(user, project, now = Date.now()) {
  const own = stateOf(user);
  const key = String(project.id);
  if (!own.results.has(key)) {
    const [first] = promptsOf(user).filter((prompt) => String(prompt.projectId) === key);
    const seeded = [];
    for (let daysAgo = 15; daysAgo >= 0; daysAgo -= 1) {
      // Half way through each day so far, so that every one of the 16 days has its answers.
      const at = new Date(now - daysAgo * kDayMs - (now % kDayMs) / 2).toISOString();
      seeded.unshift(resultOf(project, first, "openai", at, `seed-${daysAgo}`));
      if (daysAgo % 2 === 0) seeded.unshift(resultOf(project, first, "gemini", at, `seed-${daysAgo}`));
      if (daysAgo === 3) seeded.unshift(resultOf(project, first, "perplexity", at, `seed-${daysAgo}`));
    }
    own.results.set(key, seeded);
  }
  return own.results.get(key);
}

const textList = (value) =>
  Array.isArray(value) ? value.filter((item) => typeof item === "string" && item.trim() !== "").map((item) => item.trim()) : [];

export function visibilityRoutes({ authed, projectOf, HttpFailure }) {
  const promptOf = (user, id) => {
    const prompt = promptsOf(user).find((candidate) => String(candidate.id) === id);
    if (!prompt) throw new HttpFailure(404, "Prompt not found");
    return prompt;
  };
  return [
    ["GET", /^\/visibility\/prompts$/, authed(({ user }) => promptsOf(user))],
    [
      "POST",
      /^\/visibility\/prompts$/,
      authed(({ user, body }) => {
        const project = projectOf(user, String(body.projectId ?? ""));
        const text = typeof body.prompt === "string" ? body.prompt.trim() : "";
        if (text === "") throw new HttpFailure(400, "Prompt is required");
        const engines = textList(body.engines);
        if (engines.length === 0) throw new HttpFailure(400, "Choose at least one engine");
        promptsOf(user);
        const prompt = { id: nextId++, projectId: project.id, prompt: text, engines, competitors: textList(body.competitors), enabled: true, runs: 0 };
        stateOf(user).prompts.push(prompt);
        return prompt;
      }),
    ],
    [
      "DELETE",
      /^\/visibility\/prompts\/([^/]+)$/,
      authed(({ user, match }) => {
        const prompt = promptOf(user, decodeURIComponent(match[1]));
        const own = stateOf(user);
        own.prompts = own.prompts.filter((candidate) => candidate !== prompt);
        return undefined;
      }),
    ],
    [
      "POST",
      /^\/visibility\/prompts\/([^/]+)\/run$/,
      authed(({ user, match }) => {
        const prompt = promptOf(user, decodeURIComponent(match[1]));
        const project = projectOf(user, String(prompt.projectId));
        const archive = resultsOf(user, project);
        prompt.runs += 1;
        const at = new Date().toISOString();
        const results = prompt.engines.map((engine) => resultOf(project, prompt, engine, at, `run-${prompt.id}-${prompt.runs}`));
        archive.unshift(...results);
        return { id: prompt.id, status: "completed", results };
      }),
    ],
    [
      "GET",
      /^\/visibility\/results$/,
      authed(({ user, query }) => {
        const id = (query.get("projectId") ?? "").trim();
        if (id === "") return [];
        return resultsOf(user, projectOf(user, id));
      }),
    ],
  ];
}
