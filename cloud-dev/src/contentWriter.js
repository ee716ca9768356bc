// The stand-in's text generation for the writing desk: Markdown per task, written only from what
// the request carries. Sources are the context's source URLs and links the context's inventory
// URLs, never invented ones; where evidence is missing the text says "[source required]".

const kMarkers = ["Search intent:", "Required unique value:", "Primary sources:", "Existing site inventory:", "Mandatory failed-gate fixes:"];
const kBriefPreamble = "Create a research-led brief";

const isUrl = (text) => /^https?:\/\/\S+$/i.test(text);

// The parts of the desk's context: the draft, the intent, the unique value, the source URLs, the
// inventory URLs and the failed gates a repair lists.
export function readContext(context) {
  const parsed = { draft: "", intent: "Informational", uniqueValue: "", sources: [], inventory: [], failedGates: [] };
  let text = String(context ?? "");
  if (text.startsWith(kBriefPreamble)) text = text.slice(text.indexOf("\n") + 1);
  // The draft comes first and may hold blank lines of its own; the evidence parts follow it.
  const evidence = text.startsWith("Search intent:") ? 0 : text.indexOf("\n\nSearch intent:");
  if (evidence > 0) {
    parsed.draft = text.slice(0, evidence);
    text = text.slice(evidence + 2);
  }
  // An empty part (no sources) leaves extra line feeds before the next part.
  for (const part of text.split("\n\n").map((piece) => piece.replace(/^\n+/, ""))) {
    const marker = kMarkers.find((m) => part.startsWith(m));
    const rest = marker ? part.slice(marker.length).trim() : "";
    if (marker === "Search intent:") parsed.intent = rest || parsed.intent;
    else if (marker === "Required unique value:") parsed.uniqueValue = rest;
    else if (marker === "Primary sources:") parsed.sources = rest.split("\n").map((line) => line.trim()).filter(isUrl);
    else if (marker === "Existing site inventory:") {
      parsed.inventory = rest
        .split("\n")
        .map((line) => line.split(" | "))
        .filter((cells) => isUrl(cells[0].trim()))
        .map((cells) => ({ url: cells[0].trim(), title: (cells[1] ?? "").trim() }));
    } else if (marker === "Mandatory failed-gate fixes:") {
      parsed.failedGates = rest
        .split("\n")
        .map((line) => /^- ([^:]+):/.exec(line)?.[1])
        .filter(Boolean);
    }
  }
  return parsed;
}

// A brief names its internal link targets by path: a URL in it would read as a cited source.
const pathOf = (url) => new URL(url).pathname;

const sentence = (text) => text.charAt(0).toUpperCase() + text.slice(1);

function sourcesSection(sources) {
  const lines = sources.length > 0 ? sources.map((url) => `- ${url}`) : ["- [source required]"];
  return ["## Sources", "", ...lines].join("\n");
}

function faqSection(topic) {
  return [
    "## FAQ",
    "",
    `### What is ${topic}?`,
    `${sentence(topic)} is the practice this page explains, with the checks a team can repeat on its own site.`,
    "",
    `### How often should ${topic} be reviewed?`,
    "Review it whenever the site changes its templates, navigation or publishing workflow, and after every larger release.",
  ].join("\n");
}

function jsonLd(topic) {
  const data = {
    "@context": "https://schema.org",
    "@type": "Article",
    headline: sentence(topic),
    about: topic,
    mainEntity: { "@type": "FAQPage", name: `${sentence(topic)} questions` },
  };
  return ["```html", '<script type="application/ld+json">', JSON.stringify(data, null, 2), "</script>", "```"].join("\n");
}

const kArticleSections = [
  ["Why it matters", ["the business case", "the reader's trust"]],
  ["How to get started", ["the first inventory", "the baseline"]],
  ["A practical checklist", ["the templates", "the internal links"]],
  ["Common mistakes", ["thin pages", "duplicate intent"]],
  ["Measuring results", ["the search queries", "the landing pages"]],
];

function paragraph(topic, focus) {
  return [
    `When a team works on ${topic}, ${focus} deserves attention before anything else, because it shapes every later decision on the site.`,
    `Start by writing down what ${focus} looks like today and who owns it, so that later changes have a clear starting point.`,
    `Then review it page by page and remove anything that repeats what another page already answers well.`,
  ].join(" ");
}

function article(topic, { uniqueValue, sources, intent }) {
  const out = [
    `# ${sentence(topic)}: a practical guide`,
    "",
    `${sentence(topic)} answers a clear ${intent.toLowerCase()} need: this guide explains what to check, in which order, and how to tell whether the work paid off, without claims that the evidence below does not support.`,
  ];
  if (uniqueValue) out.push("", `What makes this guide different: ${uniqueValue}.`);
  for (const [heading, focuses] of kArticleSections) {
    out.push("", `## ${heading}`);
    for (const focus of focuses) out.push("", `### ${sentence(focus)}`, "", paragraph(topic, focus));
  }
  out.push("", faqSection(topic), "", sourcesSection(sources));
  return out.join("\n");
}

function brief(topic, { intent, uniqueValue, sources, inventory }) {
  return [
    `# Brief: ${sentence(topic)}`,
    "",
    `## Search intent`,
    `${intent}: the reader wants a direct, evidence-backed answer on ${topic}.`,
    "",
    "## Audience",
    `Site owners and editors responsible for ${topic}.`,
    "",
    "## Evidence requirements",
    ...(sources.length > 0 ? sources.map((url) => `- Cite ${url}`) : ["- [source required]"]),
    "",
    "## Unique value",
    uniqueValue ? `- ${uniqueValue}` : "- [first-party evidence required]",
    "",
    "## Internal links",
    ...(inventory.length > 0 ? inventory.slice(0, 5).map((page) => `- ${pathOf(page.url)}${page.title ? ` (${page.title})` : ""}`) : ["- None supplied"]),
    "",
    "## Risks",
    "- Overlap with existing pages on the same intent",
    "- Statistics without a primary source",
    "",
    "## Quality gates",
    "- Intent answered in the opening",
    "- Every claim backed by a supplied source",
    "- FAQ and structured data present",
  ].join("\n");
}

function outline(topic) {
  const out = [`# ${sentence(topic)}`, "", "Answer-first introduction."];
  for (const [heading, focuses] of kArticleSections) {
    out.push("", `## ${heading}`, ...focuses.map((focus) => `### ${sentence(focus)}`));
  }
  out.push("", "## FAQ", "", "## Sources");
  return out.join("\n");
}

function metaTags(topic) {
  return [
    `# Meta tags: ${sentence(topic)}`,
    "",
    `- Meta title: ${sentence(topic)}: a practical guide`,
    `- Meta description: What to check for ${topic}, in which order, and how to measure the result.`,
    "",
    faqSection(topic),
    "",
    "## Structured data",
    "",
    jsonLd(topic),
  ].join("\n");
}

function linkingPlan(topic, inventory) {
  const anchors = ["read the guide", "see how it works", "compare the options", "learn more", "the full checklist"];
  const lines = inventory.slice(0, 10).map((page, i) => `- Link to ${page.url} with the anchor "${page.title || anchors[i % anchors.length]}"`);
  return [`# Internal links for ${topic}`, "", ...(lines.length > 0 ? lines : ["- No inventory URLs were supplied."])].join("\n");
}

// Meets each listed gate that the text alone can meet; evidence that was not supplied stays
// marked as required.
function repair(topic, parsed) {
  const gates = new Set(parsed.failedGates);
  let body = parsed.draft.trim();
  if (parsed.sources.length === 0 && gates.has("Statistics verification")) {
    body = body.replace(/\b\d+(?:[.,]\d+)?%/g, "[figure needs a source]").replace(/\b\d{4,}\b/g, "[date needs a source]");
  }
  if (gates.has("Search intent") || gates.has("Readable structure") || body === "") {
    body = article(topic, parsed) + (body ? `\n\n## Notes from the earlier draft\n\n${body}` : "");
  }
  if (gates.has("Original site value") && parsed.uniqueValue && !body.toLowerCase().includes(parsed.uniqueValue.toLowerCase())) {
    body += `\n\n## Our first-party evidence\n\n${parsed.uniqueValue}.`;
  }
  if (gates.has("FAQ coverage") && !/\bfaq\b/i.test(body)) body += `\n\n${faqSection(topic)}`;
  if (gates.has("Evidence and sources") && !/^## Sources$/m.test(body)) body += `\n\n${sourcesSection(parsed.sources)}`;
  if (gates.has("Structured data")) body += `\n\n## Structured data\n\n${jsonLd(topic)}`;
  return body;
}

// The Markdown for one of the desk's tasks, or null for a task the desk does not send.
export function writeForTask(task, topic, context) {
  const parsed = readContext(context);
  const subject = String(topic).trim();
  if (task === "brief") return brief(subject, parsed);
  if (task === "outline") return outline(subject);
  if (task === "article") return article(subject, parsed);
  if (task.startsWith("meta title")) return metaTags(subject);
  if (task.startsWith("internal linking plan")) return linkingPlan(subject, parsed.inventory);
  if (task.startsWith("repair the draft")) return repair(subject, parsed);
  return null;
}
