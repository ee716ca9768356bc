// The header of a page: a kicker led by a live dot, the title, a description and an action area.
import type { ReactNode } from "react";

export interface PageHeaderProps {
  kicker?: ReactNode;
  title: ReactNode;
  titleAddon?: ReactNode;
  description?: ReactNode;
  action?: ReactNode;
  className?: string;
}

export function PageHeader({ kicker, title, titleAddon, description, action, className = "" }: PageHeaderProps) {
  return (
    <header className={`page-header ${className}`.trim()}>
      <div className="page-header__text">
        {kicker ? (
          <div className="eyebrow">
            <span className="live-dot" aria-hidden />
            {kicker}
          </div>
        ) : null}
        <div className="page-header__title-row">
          <h1 className="page-header__title">{title}</h1>
          {titleAddon}
        </div>
        {description ? <p className="page-header__description">{description}</p> : null}
      </div>
      {action ? <div className="page-header__action">{action}</div> : null}
    </header>
  );
}
