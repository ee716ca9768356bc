// The export button and its menu of document formats; a press outside or Escape closes the menu.
import { ChevronDown, Code2, Download, FileJson, FileSpreadsheet, FileText, type LucideIcon } from "lucide-react";
import { useEffect, useRef, useState } from "react";

export type ExportFormat = "csv" | "xls" | "json" | "html";

export const EXPORT_FORMATS: { value: ExportFormat; label: string; icon: LucideIcon }[] = [
  { value: "csv", label: "CSV", icon: FileText },
  { value: "xls", label: "XLS", icon: FileSpreadsheet },
  { value: "json", label: "JSON", icon: FileJson },
  { value: "html", label: "HTML", icon: Code2 },
];

export interface ExportDropdownProps {
  onExport: (format: ExportFormat) => void;
  label?: string;
  compact?: boolean;
  disabled?: boolean;
}

export function ExportDropdown({ onExport, label = "Export", compact = false, disabled = false }: ExportDropdownProps) {
  const [open, setOpen] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      if (!rootRef.current?.contains(event.target as Node)) setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      setOpen(false);
      rootRef.current?.querySelector<HTMLButtonElement>(".export-dropdown__button")?.focus();
    };
    document.addEventListener("mousedown", onPress);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onPress);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);

  return (
    <div ref={rootRef} className={`export-dropdown${compact ? " compact" : ""}${open ? " open" : ""}`}>
      <button
        type="button"
        className="export-dropdown__button"
        aria-label={label}
        title={compact ? label : undefined}
        aria-haspopup="menu"
        aria-expanded={open}
        disabled={disabled}
        onClick={() => setOpen((current) => !current)}
      >
        <Download size={15} aria-hidden />
        {compact ? null : <span>{label}</span>}
        {compact ? null : <ChevronDown size={14} aria-hidden />}
      </button>
      {open ? (
        <div className="export-dropdown__menu" role="menu" aria-label={label}>
          {EXPORT_FORMATS.map(({ value, label: formatLabel, icon: Icon }) => (
            <button
              key={value}
              type="button"
              role="menuitem"
              className="export-dropdown__item"
              onClick={() => {
                setOpen(false);
                onExport(value);
              }}
            >
              <Icon size={14} aria-hidden />
              {formatLabel}
            </button>
          ))}
        </div>
      ) : null}
    </div>
  );
}
