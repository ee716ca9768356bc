// Content opportunities built from the evidence a request sends: new pages for questions no
// page answers, expansions for keywords at positions 8 to 20, sections competitors cover, and a
// review for a query served by two pages. The confidence says where the evidence came from:
// "High" for Search Console figures, "Medium" for the SERP, "Low" for AI-only suggestions.

const slugOf = (text) => String(text).toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-|-$/g, "");
const tokens = (text) => new Set(String(text).toLowerCase().split(/[^a-z0-9]+/).filter((word) => word.length > 2));
const round1 = (value) => Math.round(Number(value) * 10) / 10;

function answeredBy(question, pages) {
  const words = [...tokens(question)];
  return pages.some((page) => {
    const path = tokens(String(page).replace(/^https?:\/\/[^/]+/, ""));
    return words.filter((word) => path.has(word)).length >= Math.min(2, words.length);
  });
}

export function contentOpportunitiesFromEvidence(body, HttpFailure) {
  const topic = typeof body.topic === "string" ? body.topic.trim() : "";
  if (topic === "") throw new HttpFailure(400, "topic is required");
  const domain = String(body.domain ?? "");
  const keywords = Array.isArray(body.keywords) ? body.keywords : [];
  const pages = Array.isArray(body.existingPages) ? body.existingPages.map(String) : [];
  const questions = Array.isArray(body.questions) ? body.questions.map(String) : [];
  const headings = Array.isArray(body.serpHeadings) ? body.serpHeadings.map(String) : [];
  // New pages go on the site's own origin: that of its known pages, else the domain on https.
  const knownOrigin = pages.map((page) => /^https?:\/\/[^/]+/i.exec(page)?.[0]).find(Boolean);
  const origin = knownOrigin ?? (domain ? `https://${domain}` : "");
  const topicWords = tokens(topic);
  const onTopic = (row) => [...tokens(row.query)].some((word) => topicWords.has(word));
  const out = [];

  for (const question of questions.filter((entry) => !answeredBy(entry, pages)).slice(0, 4)) {
    out.push({
      action: "create",
      intent: "Informational",
      confidence: "Medium",
      source: "SERP questions",
      title: `Answer “${question}”`,
      primaryKeyword: question.replace(/\?$/, "").toLowerCase(),
      rationale: `Searchers ask this around ${topic} and no existing page answers it.`,
      relatedKeywords: [topic],
      proposedUrl: `${origin}/guides/${slugOf(question)}`,
      targetUrl: "",
      evidence: [`People also ask: “${question}”`, `${pages.length} existing pages checked`],
    });
  }

  const inReach = keywords.filter((row) => Number(row.position) >= 8 && Number(row.position) <= 20);
  const striking = [...inReach.filter(onTopic), ...inReach.filter((row) => !onTopic(row))].slice(0, 4);
  for (const row of striking) {
    out.push({
      action: "expand",
      intent: "Informational",
      confidence: "High",
      source: "Search Console",
      title: `Expand the page ranking for “${row.query}”`,
      primaryKeyword: String(row.query),
      rationale: "The page already ranks just below the top results; completeness and internal links can lift it.",
      relatedKeywords: keywords
        .filter((other) => other !== row && [...tokens(other.query)].some((word) => tokens(row.query).has(word)))
        .slice(0, 3)
        .map((other) => String(other.query)),
      proposedUrl: "",
      targetUrl: String(row.page ?? ""),
      evidence: [`Position ${round1(row.position)} · ${row.impressions} impressions · ${row.clicks} clicks (Search Console)`],
    });
  }

  const seen = new Set();
  const distinctHeadings = headings.filter((heading) => !seen.has(heading.toLowerCase()) && seen.add(heading.toLowerCase()));
  for (const heading of distinctHeadings.slice(0, 3)) {
    out.push({
      action: "add-section",
      intent: "Informational",
      confidence: "Medium",
      source: "SERP headings",
      title: `Add a section on “${heading}”`,
      primaryKeyword: heading.toLowerCase(),
      rationale: `Competing pages for ${topic} cover this heading.`,
      relatedKeywords: [],
      proposedUrl: "",
      targetUrl: pages[0] ?? "",
      evidence: [`Heading seen on the inspected result pages: “${heading}”`, `${headings.length} competitor headings sent`],
    });
  }

  const byQuery = new Map();
  for (const row of keywords) {
    const query = String(row.query ?? "").toLowerCase();
    if (!byQuery.has(query)) byQuery.set(query, []);
    byQuery.get(query).push(row);
  }
  const shared = [...byQuery.values()].find((rows) => new Set(rows.map((row) => row.page)).size >= 2);
  if (shared) {
    out.push({
      action: "review-cannibalization",
      intent: "Informational",
      confidence: "High",
      source: "Search Console",
      title: `Review the pages competing for “${shared[0].query}”`,
      primaryKeyword: String(shared[0].query),
      rationale: "Two pages rank for one query; check whether they serve the same intent.",
      relatedKeywords: [],
      proposedUrl: "",
      targetUrl: String(shared[0].page ?? ""),
      evidence: shared.map((row) => `${row.page}: position ${round1(row.position)}, ${row.impressions} impressions`),
    });
  }

  out.push({
    action: "create",
    intent: "Informational",
    confidence: "Low",
    source: "AI suggestion",
    title: `${topic.charAt(0).toUpperCase()}${topic.slice(1)} checklist for beginners`,
    primaryKeyword: `${topic} checklist`,
    rationale: "A long-tail idea without measured demand; validate it before writing.",
    relatedKeywords: [`${topic} for beginners`, `${topic} mistakes`],
    proposedUrl: `${origin}/guides/${slugOf(topic)}-checklist`,
    targetUrl: "",
    evidence: [`${body.crawlEvidenceCount ?? 0} crawled pages · analytics ${body.analyticsAvailable ? "available" : "not available"}`],
  });
  return { opportunities: out };
}
