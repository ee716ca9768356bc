// The writing desk's routes over real loopback HTTP: the content store with its versions and CMS
// hand-over, the brand voice profiles and the text generation per task.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { standInWithTwoAccounts } from "./client.mjs";

const stand = standInWithTwoAccounts();
const call = stand.call;

const generate = (task, context = "", topic = "crawl budget") => call("POST", "/ai/generate", { body: { task, topic, context, language: "English" } });
const wordCount = (text) => text.split(/\s+/).filter(Boolean).length;

describe("content store", () => {
  test("versions count per project and title, newest first, per account", async () => {
    const save = (title, stage, projectId = 1) => call("POST", "/content", { body: { projectId, title, stage, body: `# ${title}`, prompt: `${stage}: ${title}` } });
    const first = await save("Crawl budget", "brief");
    assert.equal(first.status, 200);
    assert.deepEqual([first.body.version, first.body.stage, first.body.projectId], [1, "brief", 1]);
    assert.match(first.body.updatedAt, /^\d{4}-\d\d-\d\dT/);
    assert.equal((await save("Crawl budget", "article")).body.version, 2);
    assert.equal((await save("Log files", "brief")).body.version, 1);
    assert.equal((await save("Crawl budget", "brief", null)).body.version, 1);
    const list = (await call("GET", "/content")).body;
    assert.deepEqual(list.map((doc) => [doc.title, doc.version]), [["Crawl budget", 1], ["Log files", 1], ["Crawl budget", 2], ["Crawl budget", 1]]);
    assert.deepEqual((await call("GET", "/content", { bearer: stand.other })).body, []);
    assert.deepEqual((await call("GET", "/content?projectId=1")).body.map((doc) => doc.version), [1, 2, 1]);
  });

  for (const [name, body, status, error] of [
    ["no title", { title: " ", body: "x" }, 400, "title is required"],
    ["no body", { title: "t", body: "" }, 400, "body is required"],
    ["a project of another account", { projectId: 99, title: "t", body: "x" }, 404, "Project not found"],
  ]) {
    test(`saving with ${name} is refused`, async () => {
      const reply = await call("POST", "/content", { body });
      assert.deepEqual([reply.status, reply.body.error], [status, error]);
    });
  }

  test("a saved version goes to the CMS as a draft; an unknown or foreign id is 404", async () => {
    const saved = (await call("POST", "/content", { body: { projectId: 1, title: "Publish me", stage: "article", body: "text" } })).body;
    const published = await call("POST", `/content/${saved.id}/publish`);
    assert.equal(published.status, 200);
    assert.equal(published.body.status, "cms-draft");
    for (const [path, bearer] of [["/content/9999/publish", stand.demo], [`/content/${saved.id}/publish`, stand.other]]) {
      const reply = await call("POST", path, { bearer });
      assert.deepEqual([reply.status, reply.body.error], [404, "Content not found"]);
    }
  });
});

describe("brand voice", () => {
  test("defaults until saved, then the whole stored profile with its time", async () => {
    const defaults = (await call("GET", "/brand-voice?projectId=1")).body;
    assert.deepEqual(defaults, {
      projectId: 1,
      tone: "Clear, evidence-first and technically precise",
      audience: "",
      requiredTerms: "",
      forbiddenClaims: "guaranteed rankings, fabricated statistics",
      examples: "",
      updatedAt: null,
    });
    const saved = await call("PUT", "/brand-voice?projectId=1", { body: { ...defaults, tone: "Warm and direct", extra: "kept" } });
    assert.equal(saved.status, 200);
    assert.match(saved.body.updatedAt, /^\d{4}-/);
    const read = (await call("GET", "/brand-voice?projectId=1")).body;
    assert.deepEqual(read, saved.body);
    assert.equal(read.extra, "kept");
    assert.equal((await call("GET", "/brand-voice?projectId=1", { bearer: stand.other })).status, 404);
    assert.equal((await call("PUT", "/brand-voice?projectId=42", { body: defaults })).status, 404);
    assert.equal((await call("PUT", "/brand-voice?projectId=1", { body: { tone: 3 } })).status, 400);
  });
});

describe("text generation", () => {
  const context = (parts) => parts.join("\n\n");
  const withEvidence = context([
    "Search intent: Commercial",
    "Required unique value: Our lab crawled 40 client sites with one setup",
    "Primary sources:\nhttps://developers.example/crawl-budget\nnot a url",
    "Existing site inventory:\nhttp://127.0.0.1:9/guides | Guides | H1: Guides | words: 300\nhttp://127.0.0.1:9/ | Home | H1:  | words: 10",
  ]);

  test("no task or no topic is refused", async () => {
    assert.deepEqual(Object.values((await call("POST", "/ai/generate", { body: { topic: "x" } })).body), ["task is required"]);
    assert.deepEqual(Object.values((await call("POST", "/ai/generate", { body: { task: "brief", topic: " " } })).body), ["topic is required"]);
  });

  test("an article of about 800 words holds headings, an FAQ and only the supplied sources", async () => {
    const text = (await generate("article", withEvidence)).body.content;
    const words = wordCount(text);
    assert.ok(words >= 650 && words <= 1000, `${words} words`);
    assert.match(text, /^## /m);
    assert.match(text, /^### /m);
    assert.match(text, /^## FAQ$/m);
    assert.deepEqual(text.match(/https?:\/\/\S+/g), ["https://developers.example/crawl-budget"]);
    assert.ok(text.includes("Our lab crawled 40 client sites with one setup"));
    const bare = (await generate("article", context(["Search intent: Informational", "Required unique value: ", "Primary sources:\n"]))).body.content;
    assert.match(bare, /## Sources\n\n- \[source required\]/);
    assert.equal(/https?:\/\//.test(bare), false);
  });

  test("meta tags carry JSON-LD; a linking plan links only inventory URLs", async () => {
    assert.match((await generate("meta title, meta description, FAQ and valid JSON-LD schema.org markup", withEvidence)).body.content, /application\/ld\+json[\s\S]*"@context": "https:\/\/schema.org"/);
    const plan = (await generate("internal linking plan using only supplied inventory URLs; one link per target with natural varied anchors", withEvidence)).body.content;
    assert.deepEqual(plan.match(/https?:\/\/[^\s"]+/g), ["http://127.0.0.1:9/guides", "http://127.0.0.1:9/"]);
    const brief = (await generate("brief", `Create a research-led brief with intent.\n${withEvidence}`)).body.content;
    assert.match(brief, /^## Search intent\nCommercial:/m);
    // Link targets by path: only the sources may put URLs into the brief.
    assert.match(brief, /^- \/guides \(Guides\)$/m);
    assert.deepEqual(brief.match(/https?:\/\/\S+/g), ["https://developers.example/crawl-budget"]);
  });

  test("a repair meets each listed gate, but cannot add evidence it lacks", async () => {
    const fixes = "Mandatory failed-gate fixes:\n- Readable structure: x\n- FAQ coverage: x\n- Structured data: x\n- Statistics verification: x\n- Evidence and sources: x\nDo not invent citations, statistics or first-party evidence.";
    const repaired = (await generate("repair the draft and return the complete improved document", context(["Grew 12% since 2019.", "Search intent: Informational", "Required unique value: ", "Primary sources:\n", fixes]))).body.content;
    assert.ok(wordCount(repaired) >= 250);
    assert.match(repaired, /\bFAQ\b/);
    assert.match(repaired, /application\/ld\+json/);
    assert.equal(/\d+%|\b\d{4,}\b/.test(repaired), false);
    assert.match(repaired, /\[source required\]/);
  });

  test("a repair keeps a draft with blank lines whole and adds only what the listed gates need", async () => {
    const draft = "# Crawl budget\n\nFirst paragraph.\n\n## Details\n\nSecond paragraph.";
    const fixes = "Mandatory failed-gate fixes:\n- Structured data: x\nDo not invent citations, statistics or first-party evidence.";
    const repaired = (await generate("repair the draft and return the complete improved document", context([draft, "Search intent: Informational", "Required unique value: ", "Primary sources:\nhttps://a.test/doc", fixes]))).body.content;
    assert.ok(repaired.startsWith(`${draft}\n\n## Structured data`), repaired.slice(0, 200));
    assert.equal(repaired.includes("Mandatory"), false);
  });

  test("the Overview's task still gets its phrase list", async () => {
    const lines = (await generate("Return exactly 8 relevant SEO phrases to track, one per line, no numbering.", "q | impressions 1")).body.content.split("\n");
    assert.equal(lines.length, 8);
  });
});
