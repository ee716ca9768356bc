// Data hook of the Requirements view: the selected project, its requirement summary and the
// crawler access of its domain, loaded at mount, on a project change and on "Recheck" (which
// bypasses the caches); and the debounced sync of the failures as "Requirements" findings.
import { useCallback, useEffect, useRef, useState } from "react";
import { showNotice } from "../lib/cloud";
import { messageOf, type Loadable } from "../lib/loadable";
import { invalidateCrawlCache } from "../lib/promiseCache";
import { syncFindings } from "./findingsSync";
import {
  loadIndexerAccess,
  loadRequirementsProject,
  loadRequirementsSummary,
  type RequirementsProject,
} from "./requirementsApi";
import {
  accessStartUrl,
  joinRequirements,
  requirementFindings,
  requirementSignature,
  type AccessCheck,
  type RequirementSummary,
} from "./requirementsLogic";

export const kRequirementsSyncDelayMs = 750;
const kProjectChangeEvent = "quillon-project-change";
const kEmptySummary: RequirementSummary = { urlCount: 0, results: [] };

// Project id -> the signature of the last sync that was started successfully. Lives as long as
// the loaded front end, so reopening the view without changes sends nothing.
const requirementSyncSignatures = new Map<string, string>();

// For tests: forget every signature, as a reload of the front end does.
export function forgetRequirementSyncSignatures(): void {
  requirementSyncSignatures.clear();
}

export interface RequirementsState {
  project: Loadable<RequirementsProject | null>;
  summary: Loadable<RequirementSummary>;
  access: AccessCheck;
}

const kLoading: RequirementsState = { project: { status: "loading" }, summary: { status: "loading" }, access: { status: "pending" } };

export function useRequirements() {
  const [state, setState] = useState<RequirementsState>(kLoading);
  const round = useRef(0);

  const load = useCallback((force: boolean) => {
    const mine = ++round.current;
    const update = (change: (current: RequirementsState) => RequirementsState) => {
      if (round.current === mine) setState(change);
    };
    setState(kLoading);
    loadRequirementsProject(force).then(
      (project) => {
        update((s) => ({ ...s, project: { status: "ready", value: project } }));
        if (!project) {
          update((s) => ({ ...s, summary: { status: "ready", value: kEmptySummary } }));
          return;
        }
        loadRequirementsSummary(String(project.id)).then(
          (summary) => update((s) => ({ ...s, summary: { status: "ready", value: summary } })),
          (error) => {
            if (round.current !== mine) return;
            update((s) => ({ ...s, summary: { status: "failed", message: messageOf(error) } }));
            showNotice(messageOf(error), "error");
          },
        );
        loadIndexerAccess(accessStartUrl(project.domain ?? ""), force).then(
          (access) => update((s) => ({ ...s, access: { status: "ready", value: access } })),
          (error) => {
            if (round.current !== mine) return;
            update((s) => ({ ...s, access: { status: "failed", message: messageOf(error) } }));
            showNotice(`Indexer access check could not be refreshed: ${messageOf(error)}`, "warning");
          },
        );
      },
      (error) => {
        if (round.current !== mine) return;
        update((s) => ({ ...s, project: { status: "failed", message: messageOf(error) }, summary: { status: "failed", message: messageOf(error) } }));
        showNotice(messageOf(error), "error");
      },
    );
  }, []);

  useEffect(() => {
    load(false);
    const onProjectChange = () => load(false);
    window.addEventListener(kProjectChangeEvent, onProjectChange);
    return () => {
      round.current++;
      window.removeEventListener(kProjectChangeEvent, onProjectChange);
    };
  }, [load]);

  useRequirementsSync(state);

  const recheck = useCallback(() => load(true), [load]);
  return { state, recheck };
}

// Syncs once the project, a summary with URLs and the access check are all in, 750 ms after the
// inputs settle, unless the same inputs were synced before.
function useRequirementsSync({ project, summary, access }: RequirementsState) {
  const projectId = project.status === "ready" && project.value ? String(project.value.id) : "";
  const ready = projectId !== "" && summary.status === "ready" && summary.value.urlCount > 0 && access.status !== "pending";
  const joined = summary.status === "ready" ? joinRequirements(summary.value) : [];
  const signature = ready && summary.status === "ready" ? requirementSignature(summary.value, joined, access) : "";
  const latest = useRef({ joined, access });
  latest.current = { joined, access };

  useEffect(() => {
    if (signature === "" || requirementSyncSignatures.get(projectId) === signature) return;
    const timer = setTimeout(() => {
      requirementSyncSignatures.set(projectId, signature);
      syncFindings(projectId, requirementFindings(latest.current.joined, latest.current.access)).then(
        () => invalidateCrawlCache(projectId),
        (error) => {
          if (requirementSyncSignatures.get(projectId) === signature) requirementSyncSignatures.delete(projectId);
          showNotice(`Requirements loaded locally, but findings could not be synchronized: ${messageOf(error)}`, "warning");
        },
      );
    }, kRequirementsSyncDelayMs);
    return () => clearTimeout(timer);
  }, [projectId, signature]);
}
