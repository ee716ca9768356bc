// Replaces the page with an error card when rendering any part of it throws.
import { AlertTriangle, RotateCcw } from "lucide-react";
import { Component, type ErrorInfo, type ReactNode } from "react";

interface State {
  error: unknown;
  failed: boolean;
}

export class AppErrorBoundary extends Component<{ children?: ReactNode; reload?: () => void }, State> {
  state: State = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): State {
    return { error, failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("Application view failed", error, info);
  }

  private reload = () => {
    this.setState({ error: null, failed: false });
    (this.props.reload ?? (() => window.location.reload()))();
  };

  render() {
    if (!this.state.failed) return this.props.children;
    const message = this.state.error instanceof Error ? this.state.error.message : "";
    return (
      <main className="app-crash">
        <section className="app-crash__card" role="alert">
          <span className="app-crash__icon" aria-hidden>
            <AlertTriangle size={24} />
          </span>
          <p className="app-crash__kicker">APPLICATION ERROR</p>
          <h1 className="app-crash__title">This view could not be displayed</h1>
          <p className="app-crash__text">
            An unexpected interface error occurred. Reload the application to restore the current workspace.
          </p>
          <details className="app-crash__details">
            <summary>Technical details</summary>
            <pre>{message || "Unknown rendering error"}</pre>
          </details>
          <button type="button" className="primary-button" onClick={this.reload}>
            <RotateCcw size={15} aria-hidden />
            Reload application
          </button>
        </section>
      </main>
    );
  }
}
