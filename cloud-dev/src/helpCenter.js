// The Help view's content as the service serves it: topics with their articles and questions, a
// featured guide, quick tips and the support card.
export const HELP_CENTER_CONTENT = {
  version: "2026.12",
  brand: "Quillon Help Center",
  title: "How can we help?",
  subtitle: "Guides for crawling, auditing and reporting on your sites, written by the Quillon team.",
  searchPlaceholder: "Search help articles",
  noResultsText: "No help topics match your search. Try another word or contact support.",
  topics: [
    {
      id: "getting-started",
      icon: "globe",
      accent: "emerald",
      title: "Getting started",
      description: "Create a project, connect Google data and run your first crawl.",
      articleTitle: "Set up your first website project",
      articleBody: [
        "A project holds one website: its root address, market and language. Create it from Projects, then pick it in the project switcher at the top of the window.",
        "Connect Search Console and Analytics from the project's settings so that reports can combine crawl findings with clicks, impressions and sessions.",
        "Start a site crawl from Site Crawl. Results are saved on this computer as soon as the crawl finishes, so you can close the window and come back later.",
      ],
      faq: [
        { question: "Do I need Search Console to crawl?", answer: "No. Crawling works without any Google connection; the connection only adds search data to the reports." },
        { question: "Where are my crawls stored?", answer: "In the local database in your application data folder. Deleting a project removes them." },
      ],
    },
    {
      id: "crawling",
      icon: "sliders",
      accent: "cyan",
      title: "Crawl settings",
      description: "Limits, JavaScript rendering, robots.txt and custom extraction.",
      articleTitle: "Tune a crawl for your site",
      articleBody: [
        "The URL limit caps how many pages one crawl fetches. Large sites are seeded from their sitemaps so that deep pages are reached early.",
        "Turn on JavaScript rendering for single-page applications whose content only appears after scripts run; rendered crawls are slower.",
        "Quillon honours robots.txt by default. Custom extraction rules pull prices, authors or any other field from every page into the results table.",
      ],
    },
    {
      id: "audits",
      icon: "shield",
      accent: "violet",
      title: "Technical audits",
      description: "Understand issue groups, priorities and how to re-check a fix.",
      articleTitle: "Read and act on audit findings",
      articleBody: [
        "Every crawled page is classified into tabs such as Client Error, Redirect or Indexability, and each problem becomes an issue group with advice and a priority.",
        "After you fix a page, re-test its URL from the crawl table: only that row is fetched again and the issue counts update at once.",
        "Ignore an issue group when it does not apply to your site; ignored groups can be restored from the AI Analysis view.",
      ],
    },
    {
      id: "reports",
      icon: "chart",
      accent: "amber",
      title: "Reports and exports",
      description: "Share findings as CSV, Excel, JSON or HTML files.",
      articleTitle: "Export results for your team",
      articleBody: [
        "Every table has an export menu with CSV, XLS, JSON and HTML formats. Set an export folder per project to save files without a dialog.",
        "Evidence reports combine crawl data with search performance and can be previewed, downloaded or deleted from Reports.",
      ],
    },
    {
      id: "links",
      icon: "link",
      accent: "blue",
      title: "Links and redirects",
      description: "Find broken links, redirect chains and orphan pages.",
      articleTitle: "Keep your internal links healthy",
      articleBody: [
        "Broken internal links appear under Client Error with the pages that link to them. Fix the link at its source rather than redirecting the target.",
        "Redirect chains longer than one hop waste crawl budget; point links straight at the final address.",
        "Pages without internal inlinks are orphans: search engines may never find them, so link them from a relevant hub page.",
      ],
    },
    {
      id: "team",
      icon: "users",
      accent: "rose",
      title: "Account and team",
      description: "Passwords, sessions, notifications and scheduled crawls.",
      articleTitle: "Manage your account",
      articleBody: [
        "Change your password and sign out other devices from Profile. A session ends everywhere when the password changes.",
        "Scheduled crawls run while the application is open; a schedule that comes due while it is closed runs at the next start.",
      ],
    },
  ],
  featured: {
    articleId: "crawling",
    eyebrow: "Featured guide",
    title: "Crawl a JavaScript site without missing content",
    summary: "When to turn on rendering, how to keep rendered crawls fast, and how to compare rendered and raw HTML.",
    ctaLabel: "Read the guide",
  },
  quickTips: {
    title: "Quick tips",
    items: [
      "Press Re-test on a fixed URL instead of crawling the whole site again.",
      "Save crawl settings as a profile to reuse them on every project.",
      "Segments let you filter the crawl table by any column and operator.",
    ],
    ctaLabel: "Open the featured guide",
  },
  support: {
    title: "Still need help?",
    description: "Send a message to the Quillon support team. We usually answer within one working day.",
    ctaLabel: "Contact support",
    email: "support@quillon.example",
  },
};
