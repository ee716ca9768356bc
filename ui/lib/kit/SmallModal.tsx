// A small dialog over a dimmed page; a press outside the dialog, its "×" or Escape closes it.
// Focus stays inside while it is open and returns to the opener when it closes.
import { useId, useRef, type ReactNode } from "react";
import { useDialogFocus } from "./useDialogFocus";

export interface SmallModalProps {
  title: ReactNode;
  onClose: () => void;
  children?: ReactNode;
  className?: string;
}

export function SmallModal({ title, onClose, children, className = "" }: SmallModalProps) {
  const titleId = useId();
  const dialogRef = useRef<HTMLDivElement>(null);
  useDialogFocus(dialogRef, onClose);
  return (
    <div
      className="modal-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div ref={dialogRef} tabIndex={-1} role="dialog" aria-modal="true" aria-labelledby={titleId} className={`small-modal ${className}`.trim()}>
        <div className="small-modal__head">
          <h2 id={titleId} className="small-modal__title">
            {title}
          </h2>
          <button type="button" className="small-modal__close" aria-label="Close" onClick={onClose}>
            ×
          </button>
        </div>
        <div className="small-modal__body">{children}</div>
      </div>
    </div>
  );
}
