// The stored crawls of the project: which one the table shows, the switch between it and the
// job's live rows, and deleting it (after a confirmation).
import { Trash2 } from "lucide-react";
import { useState } from "react";
import { SelectMenu } from "../lib/kit/SelectMenu";
import { SmallModal } from "../lib/kit/SmallModal";
import type { Loadable } from "../lib/loadable";
import type { CrawlViewSummary } from "./api";
import { formatCount } from "./crawlLogic";
import { useAction } from "./useAction";

export function crawlLabel(view: CrawlViewSummary): string {
  return `${view.startUrl} · ${view.createdAt} UTC`;
}

export interface CrawlHistoryProps {
  views: Loadable<CrawlViewSummary[]>;
  selectedView: CrawlViewSummary | null;
  hasJob: boolean;
  showLive: boolean;
  onChoose: (crawlId: number) => void;
  onShowLive: () => void;
  onShowSaved: () => void;
  onDelete: (crawlId: number) => Promise<void>;
}

export function CrawlHistory({ views, selectedView, hasJob, showLive, onChoose, onShowLive, onShowSaved, onDelete }: CrawlHistoryProps) {
  const [confirmDelete, setConfirmDelete] = useState(false);
  const action = useAction();
  const viewList = views.status === "ready" ? views.value : [];
  const remove = () => {
    if (!selectedView) return;
    const id = selectedView.id;
    setConfirmDelete(false);
    action.run(() => onDelete(id));
  };
  return (
    <section className="panel crawl-history" aria-label="Crawl history">
      <div className="crawl-history__row">
        <div className="crawl-field crawl-field--history">
          <span className="crawl-field__label">Stored crawl</span>
          <SelectMenu
            ariaLabel="Stored crawl"
            value={selectedView ? String(selectedView.id) : ""}
            placeholder={views.status === "loading" ? "Loading crawls…" : "No stored crawls yet"}
            options={viewList.map((view) => ({
              value: String(view.id),
              label: crawlLabel(view),
              description: `${formatCount(view.urlCount)} URLs · ${formatCount(view.facets?.issueCount ?? 0)} with issues`,
            }))}
            onChange={(value) => onChoose(Number(value))}
          />
        </div>
        {hasJob && !showLive ? (
          <button type="button" className="secondary-button" onClick={onShowLive}>
            Show live rows
          </button>
        ) : null}
        {showLive && selectedView ? (
          <button type="button" className="secondary-button" onClick={onShowSaved}>
            Show stored crawl
          </button>
        ) : null}
        <button
          type="button"
          className="secondary-button danger"
          disabled={!selectedView || action.busy}
          onClick={() => setConfirmDelete(true)}
        >
          <Trash2 size={15} aria-hidden />
          Delete crawl
        </button>
      </div>
      {action.error ? (
        <div className="form-error" role="alert">
          {action.error}
        </div>
      ) : null}
      {views.status === "failed" ? (
        <div className="form-error" role="alert">
          {views.message}
        </div>
      ) : null}
      {confirmDelete && selectedView ? (
        <SmallModal title="Delete this crawl?" onClose={() => setConfirmDelete(false)}>
          <p className="crawl-confirm__text">
            {crawlLabel(selectedView)} and its {formatCount(selectedView.urlCount)} URLs are removed from this computer.
          </p>
          <div className="form-actions">
            <button type="button" className="secondary-button danger" onClick={remove}>
              Delete
            </button>
            <button type="button" className="secondary-button" onClick={() => setConfirmDelete(false)}>
              Cancel
            </button>
          </div>
        </SmallModal>
      ) : null}
    </section>
  );
}
