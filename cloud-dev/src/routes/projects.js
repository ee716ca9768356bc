// The account's projects.
export function projectRoutes({ authed, projectOf, HttpFailure, store }) {
  return [
    ["GET", /^\/projects$/, authed(({ user }) => user.projects)],
    [
      "POST",
      /^\/projects$/,
      authed(({ user, body }) => {
        if (typeof body.name !== "string" || body.name.trim() === "") throw new HttpFailure(400, "Project name is required");
        return store.addProject(user, { ...body, name: body.name.trim() });
      }),
    ],
    [
      "PUT",
      /^\/projects\/([^/]+)$/,
      authed(({ user, body, match }) => {
        const project = projectOf(user, decodeURIComponent(match[1]));
        for (const key of ["name", "domain", "market", "language"]) if (typeof body[key] === "string") project[key] = body[key];
        project.updatedAt = new Date().toISOString();
        return project;
      }),
    ],
    [
      "DELETE",
      /^\/projects\/([^/]+)$/,
      authed(({ user, match }) => {
        const project = projectOf(user, decodeURIComponent(match[1]));
        user.projects = user.projects.filter((candidate) => candidate !== project);
        return undefined;
      }),
    ],
  ];
}
