// The updater's manifest (204: no update) and the packages it names; no sign-in needed.
// `releases.current` is the release the test set, or null.
export function releaseRoutes({ HttpFailure, releases, RawBody }) {
  return [
    ["GET", /^\/releases\/latest\.json$/, () => releases.current?.manifest],
    [
      "GET",
      /^\/releases\/files\/([^/]+)$/,
      ({ match }) => {
        const bytes = releases.current?.files?.[decodeURIComponent(match[1])];
        if (!bytes) throw new HttpFailure(404, "No such release file");
        return new RawBody(bytes);
      },
    ],
  ];
}
