// The hand-over of findings that the front end computed itself: the core replaces, on the
// project's newest crawl, the issue groups of every source named in the list, so that they are
// listed and can be ignored like the crawl's own findings. Every caller goes through here.
import { invoke } from "../lib/invoke";

export type FindingSeverity = "Critical" | "High" | "Medium" | "Low" | "Opportunity";

export interface RequirementFindingInput {
  source: string;
  name: string;
  severity: FindingSeverity | string;
  fix: string;
  // An empty list stores no group; sending it clears its source's earlier groups.
  urls: string[];
  confidence?: string;
  effort?: string;
  fixability?: string;
}

// Does nothing without a project; a failure of the core reaches the caller.
export async function syncFindings(projectId: string, findings: RequirementFindingInput[]): Promise<void> {
  if (projectId === "") return;
  await invoke<null>("sync_analysis_findings", { projectId, findings });
}
