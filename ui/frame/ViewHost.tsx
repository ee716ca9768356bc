// Picks the component for a view name. Views that this build does not carry yet show a
// placeholder page with their name.
import type { ComponentType, ReactNode } from "react";
import { WorkspacePage } from "../lib/kit/WorkspacePage";

// The Site Crawl view is looked up by file, so the frame builds whether or not it is present.
const crawlModules = import.meta.glob<{ SiteCrawlView?: ComponentType }>("../crawl/SiteCrawlView.tsx", { eager: true });
const SiteCrawlView = Object.values(crawlModules)[0]?.SiteCrawlView;
const requirementsModules = import.meta.glob<{ RequirementsView?: ComponentType }>("../analysis/RequirementsView.tsx", {
  eager: true,
});
const RequirementsView = Object.values(requirementsModules)[0]?.RequirementsView;

export function ViewPlaceholder({ view }: { view: string }) {
  return (
    <WorkspacePage title={view} subtitle="This view is not part of this build yet.">
      <div className="panel empty-state">Nothing to show here yet.</div>
    </WorkspacePage>
  );
}

export function renderView(view: string): ReactNode {
  if (view === "Site Crawl" && SiteCrawlView) return <SiteCrawlView />;
  if (view === "Requirements" && RequirementsView) return <RequirementsView />;
  return <ViewPlaceholder view={view} />;
}
