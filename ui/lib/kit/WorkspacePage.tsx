// The frame of a workspace page: a page header with the product kicker, then the page's content.
import type { ReactNode } from "react";
import { PageHeader } from "./PageHeader";

export interface WorkspacePageProps {
  title: ReactNode;
  subtitle?: ReactNode;
  action?: ReactNode;
  children?: ReactNode;
}

export function WorkspacePage({ title, subtitle, action, children }: WorkspacePageProps) {
  return (
    <section className="workspace-page">
      <PageHeader kicker="QUILLON" title={title} description={subtitle} action={action} />
      <div className="workspace-page__body">{children}</div>
    </section>
  );
}
