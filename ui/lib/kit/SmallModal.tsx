// A small dialog over a dimmed page; a press outside the dialog or its "×" closes it.
import { useId, type ReactNode } from "react";

export interface SmallModalProps {
  title: ReactNode;
  onClose: () => void;
  children?: ReactNode;
  className?: string;
}

export function SmallModal({ title, onClose, children, className = "" }: SmallModalProps) {
  const titleId = useId();
  return (
    <div
      className="modal-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div role="dialog" aria-modal="true" aria-labelledby={titleId} className={`small-modal ${className}`.trim()}>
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
