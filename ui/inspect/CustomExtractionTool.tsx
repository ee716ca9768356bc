// Extraction's controls: the saved-schema bar, the extraction type and expression with its
// validation line, and the visual picker with its screenshot export.
import { Crosshair, Download, Loader2, Save, Trash2 } from "lucide-react";
import { SelectMenu } from "../lib/kit/SelectMenu";
import { downloadDataUrl } from "./downloads";
import { EXTRACTION_TYPES, schemaLabel, type ExtractionSchema, type ExtractionType } from "./toolbenchLogic";
import { VisualCssPicker } from "./VisualCssPicker";

export interface CustomExtractionToolProps {
  projectId: string;
  schemas: ExtractionSchema[];
  selectedSchemaId: string;
  chooseSchema: (id: string) => void;
  schemaName: string;
  setSchemaName: (name: string) => void;
  saveSchema: () => void;
  deleteSchema: () => void;
  type: ExtractionType;
  setType: (type: ExtractionType) => void;
  expression: string;
  setExpression: (expression: string) => void;
  validation: string;
  urlText: string;
  pickerBusy: boolean;
  pickerPage: string;
  screenshot: string;
  openPicker: () => void;
  onPick: (selector: string) => void;
}

export function CustomExtractionTool(props: CustomExtractionToolProps) {
  const { type, expression, validation } = props;
  const fieldLabel = EXTRACTION_TYPES.find((entry) => entry.value === type)?.fieldLabel ?? "CSS selector";
  return (
    <div className="Toolbench__extraction">
      <div className="Toolbench__schema-bar">
        <div className="Toolbench__field">
          <span className="field-label">Saved project schema</span>
          <SelectMenu
            ariaLabel="Saved project schema"
            value={props.selectedSchemaId}
            placeholder="Choose a reusable schema"
            options={props.schemas.map((schema) => ({ value: String(schema.id), label: schemaLabel(schema) }))}
            onChange={props.chooseSchema}
          />
        </div>
        <label className="Toolbench__field">
          <span className="field-label">Schema name</span>
          <input
            value={props.schemaName}
            maxLength={120}
            placeholder="Product price"
            onChange={(event) => props.setSchemaName(event.target.value)}
          />
        </label>
        <button
          type="button"
          className="secondary-button"
          disabled={props.projectId === "" || props.schemaName.trim() === "" || validation !== ""}
          onClick={props.saveSchema}
        >
          <Save size={15} aria-hidden />
          Save schema
        </button>
        <button
          type="button"
          className="secondary-button danger Toolbench__icon-button"
          aria-label="Delete extraction schema"
          title="Delete extraction schema"
          disabled={props.selectedSchemaId === ""}
          onClick={props.deleteSchema}
        >
          <Trash2 size={15} aria-hidden />
        </button>
      </div>
      <div className="Toolbench__expression-row">
        <div className="Toolbench__field Toolbench__type">
          <span className="field-label">Extraction type</span>
          <SelectMenu
            ariaLabel="Extraction type"
            value={type}
            options={EXTRACTION_TYPES.map(({ value, label }) => ({ value, label }))}
            onChange={(value) => props.setType(value as ExtractionType)}
          />
        </div>
        <label className="Toolbench__field Toolbench__expression">
          <span className="field-label">{fieldLabel}</span>
          {type === "javascript" ? (
            <textarea
              rows={6}
              spellCheck={false}
              value={expression}
              aria-invalid={validation !== ""}
              onChange={(event) => props.setExpression(event.target.value)}
            />
          ) : (
            <input
              value={expression}
              spellCheck={false}
              aria-invalid={validation !== ""}
              onChange={(event) => props.setExpression(event.target.value)}
            />
          )}
        </label>
      </div>
      {validation !== "" ? (
        <p className="field-error Toolbench__validation" role="status">
          {validation}
        </p>
      ) : null}
      <div className="form-actions">
        <button
          type="button"
          className="secondary-button"
          disabled={props.pickerBusy || props.urlText.trim() === ""}
          onClick={props.openPicker}
        >
          {props.pickerBusy ? <Loader2 className="button-spinner" size={15} aria-hidden /> : <Crosshair size={15} aria-hidden />}
          {props.pickerBusy ? "Rendering preview…" : "Open visual CSS picker"}
        </button>
        {props.screenshot !== "" ? (
          <button type="button" className="secondary-button" onClick={() => downloadDataUrl("rendered-page.png", props.screenshot)}>
            <Download size={15} aria-hidden />
            Export screenshot PNG
          </button>
        ) : null}
      </div>
      {props.pickerPage !== "" && props.screenshot !== "" ? (
        <VisualCssPicker page={props.pickerPage} screenshot={props.screenshot} onPick={props.onPick} />
      ) : null}
    </div>
  );
}
