// The brand voice profile of each project: read as the stored profile or the defaults, and
// written whole.

const kDefaults = {
  tone: "Clear, evidence-first and technically precise",
  audience: "",
  requiredTerms: "",
  forbiddenClaims: "guaranteed rankings, fabricated statistics",
  examples: "",
};
const kTextFields = Object.keys(kDefaults);

export function brandVoiceRoutes({ authed, projectOf, HttpFailure }) {
  const profiles = new Map(); // "{user id}:{project id}" -> profile
  const projectIdOf = (user, query) => {
    const id = (query.get("projectId") ?? "").trim();
    if (id === "") throw new HttpFailure(400, "projectId is required");
    return projectOf(user, id).id;
  };
  return [
    [
      "GET",
      /^\/brand-voice$/,
      authed(({ user, query }) => {
        const id = projectIdOf(user, query);
        return profiles.get(`${user.id}:${id}`) ?? { projectId: Number(id), ...kDefaults, updatedAt: null };
      }),
    ],
    [
      "PUT",
      /^\/brand-voice$/,
      authed(({ user, query, body }) => {
        const id = projectIdOf(user, query);
        for (const field of kTextFields) {
          if (body[field] !== undefined && typeof body[field] !== "string") throw new HttpFailure(400, `${field} must be text`);
        }
        const profile = { ...kDefaults, ...body, projectId: Number(id), updatedAt: new Date().toISOString() };
        profiles.set(`${user.id}:${id}`, profile);
        return profile;
      }),
    ],
  ];
}
