// The Search Console and GA4 research report of the Keyword Research view, over the sample
// shop's data set.
import { researchReport } from "../demo/searchData.js";

export function researchRoutes({ authed, HttpFailure }) {
  return [
    [
      "GET",
      /^\/research\/opportunities$/,
      authed(({ query }) => {
        const property = (query.get("property") ?? "").trim();
        if (property === "") throw new HttpFailure(400, "property is required");
        return researchReport(property, (query.get("ga4Property") ?? "").trim());
      }),
    ],
  ];
}
