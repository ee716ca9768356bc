// The AI Visibility view's data: the selected project, its tracked prompts and archived answers,
// the add form, the prompt being run and the error line. Everything is loaded again when the view
// opens and after each add, run and delete.
import { useCallback, useEffect, useRef, useState } from "react";
import { messageOf } from "../../lib/loadable";
import { addTrackedPrompt, deleteTrackedPrompt, listTrackedPrompts, listVisibilityResults, loadSelectedProject, runTrackedPrompt } from "./api";
import {
  competitorList,
  errorText,
  kDefaultEngines,
  normalizePrompts,
  normalizeResults,
  promptsOfProject,
  toggleEngine,
  type TrackedPrompt,
  type VisibilityResult,
} from "./aiVisibility";

export function useAiVisibility() {
  const [projectId, setProjectId] = useState("");
  const [prompts, setPrompts] = useState<TrackedPrompt[]>([]);
  const [results, setResults] = useState<VisibilityResult[]>([]);
  const [promptText, setPromptText] = useState("");
  const [competitorText, setCompetitorText] = useState("");
  const [engines, setEngines] = useState<string[]>(kDefaultEngines);
  const [runningId, setRunningId] = useState<number | string>(0);
  const [error, setError] = useState("");
  const live = useRef(true);
  const project = useRef("");

  const loadVisibilityData = useCallback(async (id = project.current) => {
    const [promptReply, resultReply] = await Promise.all([listTrackedPrompts(), listVisibilityResults(id)]);
    if (!live.current) return;
    setPrompts(promptsOfProject(normalizePrompts(promptReply), id));
    setResults(normalizeResults(resultReply));
  }, []);

  useEffect(() => {
    live.current = true;
    loadSelectedProject()
      .then((id) => {
        project.current = id;
        if (live.current) setProjectId(id);
        return loadVisibilityData(id);
      })
      .catch((failure: unknown) => live.current && setError(errorText(failure)));
    return () => {
      live.current = false;
    };
  }, [loadVisibilityData]);

  const add = useCallback(async () => {
    setError("");
    try {
      await addTrackedPrompt({ projectId: Number(project.current), prompt: promptText, engines, competitors: competitorList(competitorText) });
      if (!live.current) return;
      setPromptText("");
      await loadVisibilityData();
    } catch (failure) {
      if (live.current) setError(messageOf(failure));
    }
  }, [promptText, engines, competitorText, loadVisibilityData]);

  const run = useCallback(
    async (promptId: number | string) => {
      setRunningId(promptId);
      setError("");
      try {
        await runTrackedPrompt(promptId);
        await loadVisibilityData();
      } catch (failure) {
        if (live.current) setError(messageOf(failure));
      } finally {
        if (live.current) setRunningId(0);
      }
    },
    [loadVisibilityData],
  );

  // The client's own notice reports a failed delete; the lists then stay as they are.
  const remove = useCallback(
    (promptId: number | string) => {
      deleteTrackedPrompt(promptId).then(
        () => loadVisibilityData().catch((failure: unknown) => live.current && setError(errorText(failure))),
        () => undefined,
      );
    },
    [loadVisibilityData],
  );

  return {
    projectId,
    prompts,
    results,
    promptText,
    setPromptText,
    competitorText,
    setCompetitorText,
    engines,
    toggle: (engine: string) => setEngines((current) => toggleEngine(current, engine)),
    runningId,
    error,
    add,
    run,
    remove,
  };
}
