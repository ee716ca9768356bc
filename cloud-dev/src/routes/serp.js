// A canned search-result page for a query, with "people also ask" questions.
function serpReply(query) {
  const slug = query.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-|-$/g, "") || "result";
  return {
    query,
    country: "us",
    language: "en",
    device: "desktop",
    results: [1, 2, 3].map((position) => ({
      position,
      title: `${query} — result ${position}`,
      url: `https://serp-${position}.example/${slug}`,
      snippet: `Canned result ${position} for ${query}.`,
    })),
    peopleAlsoAsk: [{ question: `What is the best ${query}?` }, { question: `How to choose ${query}?` }],
  };
}

export function serpRoutes({ authed, HttpFailure }) {
  return [
    ["GET", /^\/serp\/search$/, authed(({ query }) => {
      const q = (query.get("q") ?? "").trim();
      if (q === "") throw new HttpFailure(400, "Query is required");
      return serpReply(q);
    })],
  ];
}
