// The Toolbench view: single-purpose tools for technical work on the selected project. List
// Mode and Extraction inspect live pages one after the other; Migration, Sitemap and Crawl Graph
// work on the latest stored crawl; the Log Analyzer on pasted log text. Every tool keeps its
// state while the user switches tabs.
import { useMemo, useState } from "react";
import type { ExportFormat } from "../lib/kit/ExportDropdown";
import { PageHeader } from "../lib/kit/PageHeader";
import { buildTableExport } from "../lib/kit/tableExport";
import { messageOf } from "../lib/loadable";
import { saveProjectExport } from "../lib/projectExport";
import { CrawlGraphTool, kInitialGraphSettings, type GraphSettings } from "./CrawlGraphTool";
import { CustomExtractionTool } from "./CustomExtractionTool";
import { ListModeAudit } from "./ListModeAudit";
import { LogAnalyzer } from "./LogAnalyzer";
import { MigrationAudit } from "./MigrationAudit";
import { SitemapGenerator } from "./SitemapGenerator";
import {
  captureUrlScreenshot,
  deleteExtractionSchema,
  inspectForToolbench,
  inspectRendered,
  saveExtractionSchema,
} from "./toolbenchApi";
import {
  buildPickerPage,
  failedRow,
  kResultHeaders,
  nonBlankLines,
  resultCells,
  resultRow,
  runUrls,
  validateExpression,
  type ExtractionType,
  type ResultRow,
} from "./toolbenchLogic";
import { useToolbench } from "./useToolbench";

type Tool = "list" | "migration" | "sitemap" | "extract" | "graph" | "logs";

const kTools: { value: Tool; label: string }[] = [
  { value: "list", label: "List Mode" },
  { value: "migration", label: "Migration" },
  { value: "sitemap", label: "Sitemap" },
  { value: "extract", label: "Extraction" },
  { value: "graph", label: "Crawl Graph" },
  { value: "logs", label: "Log Analyzer" },
];

export function ToolbenchView() {
  const { projectId, rows, schemas, error, setError, reloadSchemas } = useToolbench();
  const [tool, setTool] = useState<Tool>("list");
  const [urlText, setUrlText] = useState("");
  const [expression, setExpression] = useState("title");
  const [type, setType] = useState<ExtractionType>("css");
  const [results, setResults] = useState<ResultRow[]>([]);
  const [running, setRunning] = useState(false);
  const [schemaName, setSchemaName] = useState("");
  const [schemaId, setSchemaId] = useState("");
  const [pickerPage, setPickerPage] = useState("");
  const [screenshot, setScreenshot] = useState("");
  const [pickerBusy, setPickerBusy] = useState(false);
  const [logText, setLogText] = useState("");
  const [graph, setGraph] = useState<GraphSettings>(kInitialGraphSettings);

  const validation = useMemo(() => validateExpression(type, expression), [type, expression]);
  const extraction = tool === "extract";

  const run = async () => {
    setError("");
    setRunning(true);
    setResults([]);
    for (const url of runUrls(urlText)) {
      let row: ResultRow;
      try {
        row = resultRow(url, await inspectForToolbench(url, type, expression), type, expression);
      } catch (failure) {
        row = failedRow(url, failure);
      }
      setResults((current) => [...current, row]);
    }
    setRunning(false);
  };

  const exportResults = async (format: ExportFormat) => {
    try {
      const document = buildTableExport("Custom extraction", kResultHeaders, resultCells(results), format);
      await saveProjectExport(projectId, `custom-extraction.${document.extension}`, document.content, document.mimeType);
    } catch (failure) {
      setError(messageOf(failure));
    }
  };

  const chooseSchema = (id: string) => {
    setSchemaId(id);
    const schema = schemas.find((candidate) => String(candidate.id) === id);
    if (!schema) return;
    setSchemaName(schema.name);
    setType(schema.mode);
    setExpression(schema.expression);
  };

  const saveSchema = async () => {
    if (projectId === "") return setError("Select a project before saving an extraction schema.");
    if (schemaName.trim() === "" || validation !== "") return;
    try {
      const saved = await saveExtractionSchema(projectId, schemaName, type, expression);
      await reloadSchemas();
      setSchemaId(String(saved.id));
      setError("");
    } catch (failure) {
      setError(messageOf(failure));
    }
  };

  const deleteSchema = async () => {
    if (projectId === "" || schemaId === "") return;
    try {
      await deleteExtractionSchema(schemaId);
      await reloadSchemas();
      setSchemaId("");
      setSchemaName("");
    } catch (failure) {
      setError(messageOf(failure));
    }
  };

  const openPicker = async () => {
    const url = nonBlankLines(urlText)[0];
    if (!url) return setError("Enter at least one URL for the visual picker.");
    setPickerBusy(true);
    setError("");
    setPickerPage("");
    setScreenshot("");
    try {
      const [reply, image] = await Promise.all([inspectRendered(url), captureUrlScreenshot(url)]);
      setPickerPage(buildPickerPage(reply.renderedHtml || reply.sourceHtml, reply.finalUrl));
      setScreenshot(image);
    } catch (failure) {
      setError(messageOf(failure));
    } finally {
      setPickerBusy(false);
    }
  };

  const onPick = (selector: string) => {
    setType("css");
    setExpression(selector);
  };

  return (
    <section className="workspace-page ToolbenchView">
      <PageHeader
        kicker="ADVANCED OPERATIONS"
        title="SEO Toolbench"
        description="List and migration audits, extraction, sitemap generation, crawl graph and server-log analysis."
      />
      <div className="workspace-page__body">
        {error !== "" ? (
          <p className="form-error" role="alert">
            {error}
          </p>
        ) : null}
        <div className="Toolbench__tabs" role="tablist" aria-label="Toolbench tools">
          {kTools.map((entry) => (
            <button
              key={entry.value}
              type="button"
              role="tab"
              aria-selected={tool === entry.value}
              className={`crawl-tab${tool === entry.value ? " active" : ""}`}
              onClick={() => setTool(entry.value)}
            >
              {entry.label}
            </button>
          ))}
        </div>
        {tool === "list" || tool === "extract" ? (
          <ListModeAudit
            extraction={extraction}
            urlText={urlText}
            setUrlText={setUrlText}
            results={results}
            running={running}
            canRun={!extraction || validation === ""}
            run={run}
            valueHeading={extraction ? expression : "Extracted value"}
            onExport={exportResults}
            exportDisabled={projectId === ""}
          >
            {extraction ? (
              <CustomExtractionTool
                projectId={projectId}
                schemas={schemas}
                selectedSchemaId={schemaId}
                chooseSchema={chooseSchema}
                schemaName={schemaName}
                setSchemaName={setSchemaName}
                saveSchema={saveSchema}
                deleteSchema={deleteSchema}
                type={type}
                setType={setType}
                expression={expression}
                setExpression={setExpression}
                validation={validation}
                urlText={urlText}
                pickerBusy={pickerBusy}
                pickerPage={pickerPage}
                screenshot={screenshot}
                openPicker={openPicker}
                onPick={onPick}
              />
            ) : null}
          </ListModeAudit>
        ) : null}
        {tool === "migration" ? <MigrationAudit urlText={urlText} setUrlText={setUrlText} rows={rows} /> : null}
        {tool === "sitemap" ? <SitemapGenerator rows={rows} /> : null}
        {tool === "graph" ? <CrawlGraphTool rows={rows} settings={graph} setSettings={setGraph} /> : null}
        {tool === "logs" ? <LogAnalyzer text={logText} setText={setLogText} /> : null}
      </div>
    </section>
  );
}
