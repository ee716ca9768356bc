// The account's settings, kept whole as the front end sends them.
export function settingsRoutes({ authed, HttpFailure, store }) {
  return [
    ["GET", /^\/settings$/, authed(({ user }) => {
      if (store.failSettingsRead) throw new HttpFailure(503, "Settings are temporarily unavailable");
      return user.settings;
    })],
    [
      "PUT",
      /^\/settings$/,
      authed(({ user, body }) => {
        user.settings = { ...body };
        return user.settings;
      }),
    ],
  ];
}
