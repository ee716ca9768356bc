// The Google integration per account: consent, status, properties and disconnecting.
import { randomBytes } from "node:crypto";

const kGoogleServices = ["gsc", "ga4"];

function googleStatusOf(user) {
  return {
    gsc: { connected: user.google.gsc },
    ga4: { connected: user.google.ga4 },
  };
}

// Search Console lists sites; GA4 answers with account summaries, or with a flat list of
// properties when the store asks for that shape.
function googlePropertiesOf(store, user, service, HttpFailure) {
  if (!kGoogleServices.includes(service)) throw new HttpFailure(400, "Unknown Google service");
  if (!user.google[service]) throw new HttpFailure(409, "Google account is not connected");
  if (service === "gsc") {
    return {
      siteEntry: [
        { siteUrl: "sc-domain:demo-shop.example", permissionLevel: "siteOwner" },
        { siteUrl: "https://blog.demo-shop.example/", permissionLevel: "siteFullUser" },
        ...(store.sampleShopProperty ? [{ siteUrl: store.sampleShopProperty, permissionLevel: "siteOwner" }] : []),
      ],
    };
  }
  if (store.ga4ReplyShape === "properties") {
    return { properties: [{ value: "properties/424242", label: "Demo Shop web", description: "Demo account" }] };
  }
  return {
    accountSummaries: [
      {
        displayName: "Demo account",
        propertySummaries: [
          { property: "properties/424242", displayName: "Demo Shop web" },
          { property: "properties/515151", displayName: "Demo Shop app" },
        ],
      },
    ],
  };
}

export function googleRoutes({ authed, HttpFailure, store }) {
  return [
    ["GET", /^\/integrations\/google\/status$/, authed(({ user }) => {
      // Consent given in the browser shows on the first status check after the start.
      if (user.google.pending) {
        user.google = { gsc: true, ga4: true, pending: false };
      }
      return googleStatusOf(user);
    })],
    ["GET", /^\/integrations\/google\/start$/, authed(({ user, query }) => {
      if (query.get("service") !== "google") throw new HttpFailure(400, "Unknown Google service");
      user.google.pending = true;
      return { url: `https://consent.quillon.test/google/authorize?state=${randomBytes(12).toString("hex")}` };
    })],
    ["GET", /^\/integrations\/google\/properties$/, authed(({ user, query }) => googlePropertiesOf(store, user, query.get("service"), HttpFailure))],
    ["DELETE", /^\/integrations\/google\/([^/]+)$/, authed(({ user, match }) => {
      const service = decodeURIComponent(match[1]);
      if (!kGoogleServices.includes(service)) throw new HttpFailure(400, "Unknown Google service");
      user.google[service] = false;
      return undefined;
    })],
  ];
}
