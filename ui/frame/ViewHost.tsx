// Picks the component for a view name. Views that this build does not carry yet show a
// placeholder page with their name.
import type { ComponentType, ReactNode } from "react";
import { WorkspacePage } from "../lib/kit/WorkspacePage";
import { HelpCenterView } from "./HelpCenterView";

// The Site Crawl view is looked up by file, so the frame builds whether or not it is present.
const crawlModules = import.meta.glob<{ SiteCrawlView?: ComponentType }>("../crawl/SiteCrawlView.tsx", { eager: true });
const SiteCrawlView = Object.values(crawlModules)[0]?.SiteCrawlView;
const requirementsModules = import.meta.glob<{ RequirementsView?: ComponentType }>("../analysis/RequirementsView.tsx", {
  eager: true,
});
const RequirementsView = Object.values(requirementsModules)[0]?.RequirementsView;
const toolbenchModules = import.meta.glob<{ ToolbenchView?: ComponentType }>("../inspect/ToolbenchView.tsx", { eager: true });
const ToolbenchView = Object.values(toolbenchModules)[0]?.ToolbenchView;
const monitoringModules = import.meta.glob<{ TechnicalMonitoringView?: ComponentType }>("../tools/TechnicalMonitoringView.tsx", {
  eager: true,
});
const TechnicalMonitoringView = Object.values(monitoringModules)[0]?.TechnicalMonitoringView;

// The analysis views, looked up by file like Site Crawl.
const aiAnalysisModules = import.meta.glob<{ AiAnalysisView?: ComponentType<{ navigate: (view: string) => void }> }>(
  "../analysis/AiAnalysisView.tsx",
  { eager: true },
);
const AiAnalysisView = Object.values(aiAnalysisModules)[0]?.AiAnalysisView;
const reportsModules = import.meta.glob<{ ReportsView?: ComponentType }>("../analysis/ReportsView.tsx", { eager: true });
const ReportsView = Object.values(reportsModules)[0]?.ReportsView;
const overviewModules = import.meta.glob<{ OverviewView?: ComponentType<{ navigate: (view: string) => void }> }>(
  "../analysis/OverviewView.tsx",
  { eager: true },
);
const OverviewView = Object.values(overviewModules)[0]?.OverviewView;

// The Performance view, looked up by file like Site Crawl.
const performanceModules = import.meta.glob<{ PerformanceView?: ComponentType }>("../tools/PerformanceView.tsx", { eager: true });
const PerformanceView = Object.values(performanceModules)[0]?.PerformanceView;

// The Keyword Research view, looked up by file like Site Crawl.
const researchModules = import.meta.glob<{ KeywordResearchView?: ComponentType }>("../tools/research/KeywordResearchView.tsx", {
  eager: true,
});
const KeywordResearchView = Object.values(researchModules)[0]?.KeywordResearchView;
// The autopilot and automation views, looked up by file like Site Crawl.
const autopilotModules = import.meta.glob<{ AutopilotView?: ComponentType<{ navigate: (view: string) => void }> }>(
  "../tools/autopilot/AutopilotView.tsx",
  { eager: true },
);
const AutopilotView = Object.values(autopilotModules)[0]?.AutopilotView;
const automationModules = import.meta.glob<{ AutomationView?: ComponentType }>("../tools/automation/AutomationView.tsx", { eager: true });
const AutomationView = Object.values(automationModules)[0]?.AutomationView;
const experimentsModules = import.meta.glob<{ ExperimentsView?: ComponentType }>("../tools/automation/ExperimentsView.tsx", { eager: true });
const ExperimentsView = Object.values(experimentsModules)[0]?.ExperimentsView;
// The market-watch views, looked up by file like Site Crawl.
const algorithmModules = import.meta.glob<{ AlgorithmMonitorView?: ComponentType }>("../tools/market/AlgorithmMonitorView.tsx", {
  eager: true,
});
const AlgorithmMonitorView = Object.values(algorithmModules)[0]?.AlgorithmMonitorView;
const visibilityModules = import.meta.glob<{ AiVisibilityView?: ComponentType }>("../tools/market/AiVisibilityView.tsx", { eager: true });
const AiVisibilityView = Object.values(visibilityModules)[0]?.AiVisibilityView;

// The Cluster Lab and Site Strategy views, looked up by file like Site Crawl.
const clusterLabModules = import.meta.glob<{ ClusterLabView?: ComponentType }>("../tools/strategy/ClusterLabView.tsx", { eager: true });
const ClusterLabView = Object.values(clusterLabModules)[0]?.ClusterLabView;
const siteStrategyModules = import.meta.glob<{ SiteStrategyView?: ComponentType }>("../tools/strategy/SiteStrategyView.tsx", { eager: true });
const SiteStrategyView = Object.values(siteStrategyModules)[0]?.SiteStrategyView;
// The Expired Domains view, looked up by file like Site Crawl.
const expiredDomainsModules = import.meta.glob<{ ExpiredDomainsView?: ComponentType }>("../tools/market/ExpiredDomainsView.tsx", {
  eager: true,
});
const ExpiredDomainsView = Object.values(expiredDomainsModules)[0]?.ExpiredDomainsView;
// The content desks and the agent-readable files audit, looked up by file like Site Crawl.
const contentModules = import.meta.glob<{ ContentOptimizerView?: ComponentType }>("../tools/content/ContentOptimizerView.tsx", {
  eager: true,
});
const ContentOptimizerView = Object.values(contentModules)[0]?.ContentOptimizerView;
const contentGradeModules = import.meta.glob<{ ContentGradeView?: ComponentType }>("../tools/content/ContentGradeView.tsx", {
  eager: true,
});
const ContentGradeView = Object.values(contentGradeModules)[0]?.ContentGradeView;
const readinessModules = import.meta.glob<{ AgentReadinessView?: ComponentType }>("../tools/readiness/AgentReadinessView.tsx", {
  eager: true,
});
const AgentReadinessView = Object.values(readinessModules)[0]?.AgentReadinessView;

export function ViewPlaceholder({ view }: { view: string }) {
  return (
    <WorkspacePage title={view} subtitle="This view is not part of this build yet.">
      <div className="panel empty-state">Nothing to show here yet.</div>
    </WorkspacePage>
  );
}

export function renderView(view: string, navigate: (view: string) => void = () => undefined): ReactNode {
  if (view === "Overview" && OverviewView) return <OverviewView navigate={navigate} />;
  if (view === "AI Analysis" && AiAnalysisView) return <AiAnalysisView navigate={navigate} />;
  if (view === "Reports" && ReportsView) return <ReportsView />;
  if (view === "Site Crawl" && SiteCrawlView) return <SiteCrawlView />;
  if (view === "Help") return <HelpCenterView />;
  if (view === "Requirements" && RequirementsView) return <RequirementsView />;
  if (view === "Toolbench" && ToolbenchView) return <ToolbenchView />;
  if (view === "Monitoring" && TechnicalMonitoringView) return <TechnicalMonitoringView />;
  if (view === "Performance" && PerformanceView) return <PerformanceView />;
  if (view === "SEO Opportunities" && KeywordResearchView) return <KeywordResearchView />;
  if (view === "SEO AI Autopilot" && AutopilotView) return <AutopilotView navigate={navigate} />;
  if (view === "Automation" && AutomationView) return <AutomationView />;
  if (view === "Experiments" && ExperimentsView) return <ExperimentsView />;
  if (view === "Cluster Lab" && ClusterLabView) return <ClusterLabView />;
  if (view === "Site Strategy" && SiteStrategyView) return <SiteStrategyView />;
  if (view === "Expired Domains" && ExpiredDomainsView) return <ExpiredDomainsView />;
  if (view === "Content" && ContentOptimizerView) return <ContentOptimizerView />;
  if (view === "Content Grade" && ContentGradeView) return <ContentGradeView />;
  if (view === "Agent Readiness" && AgentReadinessView) return <AgentReadinessView />;
  if (view === "Algorithm Monitor" && AlgorithmMonitorView) return <AlgorithmMonitorView />;
  if (view === "AI Visibility" && AiVisibilityView) return <AiVisibilityView />;
  return <ViewPlaceholder view={view} />;
}
