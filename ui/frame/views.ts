// The views the frame can show, by name, and the sidebar's navigation groups.
import {
  Activity,
  BarChart3,
  Bot,
  Boxes,
  Brain,
  CalendarClock,
  Compass,
  FileBarChart,
  FlaskConical,
  FolderKanban,
  Gauge,
  Globe,
  HeartPulse,
  LayoutDashboard,
  ListChecks,
  Network,
  PenLine,
  Radar,
  Sparkles,
  Wrench,
  type LucideIcon,
} from "lucide-react";

export type AccountTab = "profile" | "projects" | "settings";

export interface NavEntry {
  view: string;
  icon: LucideIcon;
}
export interface NavGroup {
  label: string;
  entries: NavEntry[];
}

export const NAV_GROUPS: NavGroup[] = [
  {
    label: "Workspace",
    entries: [
      { view: "Overview", icon: LayoutDashboard },
      { view: "Site Crawl", icon: Globe },
      { view: "Requirements", icon: ListChecks },
      { view: "Performance", icon: Gauge },
      { view: "Expired Domains", icon: Compass },
      { view: "AI Visibility", icon: Radar },
      { view: "Agent Readiness", icon: Bot },
      { view: "AI Analysis", icon: Brain },
      { view: "Algorithm Monitor", icon: Activity },
      { view: "SEO Opportunities", icon: BarChart3 },
      { view: "Cluster Lab", icon: Boxes },
      { view: "Site Strategy", icon: Network },
    ],
  },
  {
    label: "Manage",
    entries: [
      { view: "Projects", icon: FolderKanban },
      { view: "Reports", icon: FileBarChart },
      { view: "Toolbench", icon: Wrench },
      { view: "Monitoring", icon: HeartPulse },
      { view: "SEO AI Autopilot", icon: Sparkles },
      { view: "Automation", icon: CalendarClock },
      { view: "Experiments", icon: FlaskConical },
      { view: "Content Grade", icon: PenLine },
    ],
  },
];

export const kActiveViewKey = "quillon-active-view";

// The view to open at start: the stored name, with the names of older versions mapped.
export function initialView(stored: string | null): string {
  if (!stored) return "Overview";
  if (stored === "Recommendations") return "AI Analysis";
  if (stored === "Research") return "SEO Opportunities";
  if (stored === "Monitoring") return "Overview";
  return stored;
}

export function navigationTarget(name: string): string {
  return name === "Research" ? "SEO Opportunities" : name;
}

export function accountTabForView(view: string): AccountTab {
  if (view === "Projects") return "projects";
  if (view === "Settings") return "settings";
  return "profile";
}

export function viewForAccountTab(tab: string): string {
  if (tab === "projects") return "Projects";
  if (tab === "settings") return "Settings";
  return "Profile";
}

export function isAccountView(view: string): boolean {
  return view === "Projects" || view === "Settings" || view === "Profile";
}

// Initials for an avatar: the first character of each word of the name (else the e-mail), the
// first two of them in upper case.
export function initialsOf(name: string | undefined, email: string | undefined, fallback = "QU"): string {
  const source = (name ?? "").trim() || (email ?? "").trim();
  if (!source) return fallback;
  return source
    .split(/\s+/)
    .map((part) => part.charAt(0))
    .slice(0, 2)
    .join("")
    .toUpperCase();
}
