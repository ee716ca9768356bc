// Data hook of the Toolbench: the selected project, read once when the view opens, then the
// project's latest crawl rows and saved extraction schemas, loaded side by side.
import { useCallback, useEffect, useState } from "react";
import type { CrawlRow } from "../lib/crawlRow";
import { messageOf } from "../lib/loadable";
import { listExtractionSchemas, loadToolbenchCrawl, loadToolbenchProject } from "./toolbenchApi";
import type { ExtractionSchema } from "./toolbenchLogic";

export interface ToolbenchData {
  projectId: string;
  rows: CrawlRow[];
  schemas: ExtractionSchema[];
  error: string;
  setError: (message: string) => void;
  reloadSchemas: () => Promise<void>;
}

export function useToolbench(): ToolbenchData {
  const [projectId, setProjectId] = useState("");
  const [rows, setRows] = useState<CrawlRow[]>([]);
  const [schemas, setSchemas] = useState<ExtractionSchema[]>([]);
  const [error, setError] = useState("");

  useEffect(() => {
    let live = true;
    const failed = (reason: unknown) => live && setError(messageOf(reason));
    loadToolbenchProject().then((id) => {
      if (!live || id === null || id === undefined || String(id) === "") return;
      const project = String(id);
      setProjectId(project);
      loadToolbenchCrawl(project).then((crawl) => live && setRows(Array.isArray(crawl) ? crawl : []), failed);
      listExtractionSchemas(project).then((list) => live && setSchemas(Array.isArray(list) ? list : []), failed);
    }, failed);
    return () => {
      live = false;
    };
  }, []);

  const reloadSchemas = useCallback(async () => {
    if (projectId === "") return;
    const list = await listExtractionSchemas(projectId);
    setSchemas(Array.isArray(list) ? list : []);
  }, [projectId]);

  return { projectId, rows, schemas, error, setError, reloadSchemas };
}
