// Shown while a view is being opened.
export interface ViewLoaderProps {
  viewName: string;
  message?: string;
}

export function ViewLoader({ viewName, message = "Preparing the workspace and loading project data…" }: ViewLoaderProps) {
  return (
    <div className="view-loader" role="status" aria-live="polite" aria-busy="true">
      <span className="view-loader__spinner" aria-hidden />
      <span className="view-loader__text">
        Opening <strong>{viewName}</strong>
        <span className="view-loader__message">{message}</span>
      </span>
    </div>
  );
}
