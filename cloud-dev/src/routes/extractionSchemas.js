// Reusable extraction schemas of the Toolbench, kept per project for one run. The front end
// sends the project id as a number; a query carries it as text.
const kModes = new Set(["css", "xpath", "regex", "javascript"]);
const kMaxNameLength = 120;

// The routes, given the server's own helpers: `authed` (wraps a handler that needs a session),
// `projectOf` (the user's project by id or a 404) and `HttpFailure` (status and message).
export function extractionSchemaRoutes({ authed, projectOf, HttpFailure }) {
  const schemas = []; // { id, projectId, name, mode, expression, createdAt }
  let nextId = 1;
  const owned = (user, schema) => user.projects.some((project) => project.id === schema.projectId);
  const view = ({ id, projectId, name, mode, expression, createdAt }) => ({ id, projectId, name, mode, expression, createdAt });
  return [
    [
      "GET",
      /^\/extraction-schemas$/,
      authed(({ user, query }) => {
        const project = projectOf(user, String(query.get("projectId") ?? ""));
        return schemas.filter((schema) => schema.projectId === project.id).map(view);
      }),
    ],
    [
      "POST",
      /^\/extraction-schemas$/,
      authed(({ user, body }) => {
        if (typeof body.projectId !== "number" && typeof body.projectId !== "string") {
          throw new HttpFailure(400, "projectId is required");
        }
        const project = projectOf(user, String(body.projectId));
        const name = typeof body.name === "string" ? body.name.trim() : "";
        if (name === "") throw new HttpFailure(400, "Schema name is required");
        if (name.length > kMaxNameLength) throw new HttpFailure(400, `Schema name must be at most ${kMaxNameLength} characters`);
        if (!kModes.has(body.mode)) throw new HttpFailure(400, "mode must be css, xpath, regex or javascript");
        if (typeof body.expression !== "string" || body.expression.trim() === "") {
          throw new HttpFailure(400, "Expression is required");
        }
        const schema = { id: String(nextId++), projectId: project.id, name, mode: body.mode, expression: body.expression, createdAt: new Date().toISOString() };
        schemas.push(schema);
        return view(schema);
      }),
    ],
    [
      "DELETE",
      /^\/extraction-schemas\/([^/]+)$/,
      authed(({ user, match }) => {
        const id = decodeURIComponent(match[1]);
        const index = schemas.findIndex((schema) => schema.id === id && owned(user, schema));
        if (index < 0) throw new HttpFailure(404, "Extraction schema not found");
        schemas.splice(index, 1);
        return undefined;
      }),
    ],
  ];
}
