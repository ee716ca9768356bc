// The content store of the writing desk: saved versions per account, numbered per project and
// title, and the hand-over of a saved version to the CMS as a draft.

let nextContentId = 1;

function documentsOf(user) {
  if (!user.content) user.content = [];
  return user.content;
}

// Saves a new version of a document; other routes (an approved proposal's review document) put
// their documents into the same store through here.
// `extra` fields (a review document's recommendation, say) are kept beside the document's own.
export function addContentDocument(user, { projectId = null, title, stage = "draft", body = "", prompt = "", status = "draft", ...extra }) {
  const documents = documentsOf(user);
  const version = documents.filter((doc) => doc.projectId === projectId && doc.title === title).length + 1;
  const now = new Date().toISOString();
  const doc = { ...extra, id: nextContentId++, projectId, title, stage, version, body, prompt, status, publishedAt: null, createdAt: now, updatedAt: now };
  documents.push(doc);
  return doc;
}

export function contentRoutes({ authed, projectOf, HttpFailure }) {
  const findDocument = (user, id) => {
    const doc = documentsOf(user).find((candidate) => String(candidate.id) === id);
    if (!doc) throw new HttpFailure(404, "Content not found");
    return doc;
  };
  return [
    // Newest first; `projectId` keeps one project's documents.
    [
      "GET",
      /^\/content$/,
      authed(({ user, query }) => {
        const newest = [...documentsOf(user)].reverse();
        return query.has("projectId") ? newest.filter((doc) => String(doc.projectId) === query.get("projectId")) : newest;
      }),
    ],
    [
      "POST",
      /^\/content$/,
      authed(({ user, body }) => {
        if (typeof body.title !== "string" || body.title.trim() === "") throw new HttpFailure(400, "title is required");
        if (typeof body.body !== "string" || body.body.trim() === "") throw new HttpFailure(400, "body is required");
        let projectId = null;
        if (body.projectId !== null && body.projectId !== undefined) {
          projectOf(user, String(body.projectId));
          projectId = Number(body.projectId);
        }
        const stage = typeof body.stage === "string" && body.stage.trim() !== "" ? body.stage : "draft";
        const prompt = typeof body.prompt === "string" ? body.prompt : "";
        return addContentDocument(user, { projectId, title: body.title.trim(), stage, body: body.body, prompt });
      }),
    ],
    [
      "POST",
      /^\/content\/([^/]+)\/publish$/,
      authed(({ user, match }) => {
        const doc = findDocument(user, decodeURIComponent(match[1]));
        doc.status = "cms-draft";
        doc.publishedAt = new Date().toISOString();
        doc.updatedAt = doc.publishedAt;
        return doc;
      }),
    ],
  ];
}
