// The "Daily rank tracking" panel: add search phrases to track for a domain, measure one at once
// or delete it, and see each phrase's position with its movement since the measurement before.
// The daily measurements are the background scheduler's; the list shows what was loaded when the
// panel opened or after its own last action.
import { ArrowDownRight, ArrowUpRight, Play, Trash2 } from "lucide-react";
import { useState } from "react";
import { formatCheckedAt, movementOf, movementText, positionText, rankingHost, type LocalRankTracker } from "./rankLogic";
import { useRankTracker } from "./useRankTracker";
import "./rankTracker.css";

export interface RankTrackerPanelProps {
  // The selected project's domain: used when the domain field is empty, and its placeholder.
  defaultDomain?: string;
}

function Movement({ tracker }: { tracker: LocalRankTracker }) {
  const movement = movementOf(tracker);
  return (
    <span className={`rank-tracker-movement ${movement.kind}`}>
      {movement.kind === "up" ? <ArrowUpRight size={14} aria-hidden /> : null}
      {movement.kind === "down" ? <ArrowDownRight size={14} aria-hidden /> : null}
      {movementText(movement)}
    </span>
  );
}

function TrackerRow({ tracker, onMeasure, onDelete }: { tracker: LocalRankTracker; onMeasure: () => void; onDelete: () => void }) {
  const time = tracker.checkedAt === null ? "Waiting for first check" : formatCheckedAt(tracker.checkedAt);
  return (
    <li className="rank-tracker-row">
      <div className="rank-tracker-row__phrase">
        <strong>{tracker.keyword}</strong>
        <small>
          {tracker.domain} · {tracker.country}/{tracker.language} · {time}
        </small>
      </div>
      <span className="rank-tracker-position">{positionText(tracker.position)}</span>
      <Movement tracker={tracker} />
      <button type="button" className="icon-button" aria-label={`Check ${tracker.keyword} now`} onClick={onMeasure}>
        <Play size={14} aria-hidden />
      </button>
      <button type="button" className="icon-button danger" aria-label={`Delete ${tracker.keyword}`} onClick={onDelete}>
        <Trash2 size={14} aria-hidden />
      </button>
    </li>
  );
}

export function RankTrackerPanel({ defaultDomain = "" }: RankTrackerPanelProps) {
  const { projectId, trackers, adding, message, add, measureNow, remove } = useRankTracker(defaultDomain);
  const [domain, setDomain] = useState("");
  const [keywords, setKeywords] = useState("");
  const placeholder = rankingHost(defaultDomain) || "Domain to track";

  const onAdd = async () => {
    if (await add(domain, keywords)) setKeywords("");
  };

  return (
    <section className="panel rank-tracker-panel autopilot-rank-tracking" aria-label="Daily rank tracking">
      <div className="panel-heading">
        <div>
          <p className="section-kicker">LOCAL AUTOMATION · DAILY · 1 SERP REQUEST PER KEYWORD</p>
          <h2>Daily rank tracking</h2>
          <p>Checks TOP 100 while the desktop app is open. Position history stays in local SQLite on this device.</p>
        </div>
        <span className="success-pill">{trackers.length} keywords</span>
      </div>
      {message ? (
        <div className="integration-message" role="status">
          {message}
        </div>
      ) : null}
      <div className="rank-tracker-add">
        <input aria-label="Domain to track" placeholder={placeholder} value={domain} onChange={(event) => setDomain(event.target.value)} />
        <textarea
          aria-label="Keywords to track"
          rows={3}
          placeholder="One keyword per line"
          value={keywords}
          onChange={(event) => setKeywords(event.target.value)}
        />
        {/* Without a selected project the trackers would land under an empty project id that
            no listing ever shows. */}
        <button type="button" className="primary-button" disabled={adding || projectId === ""} onClick={() => void onAdd()}>
          {adding ? "Adding…" : "Add and check now"}
        </button>
      </div>
      {trackers.length === 0 ? (
        <p className="empty-state">Add keywords to start automated daily position history.</p>
      ) : (
        <ul className="rank-tracker-list" aria-label="Tracked keywords">
          {trackers.map((tracker) => (
            <TrackerRow key={tracker.id} tracker={tracker} onMeasure={() => void measureNow(tracker)} onDelete={() => void remove(tracker.id)} />
          ))}
        </ul>
      )}
    </section>
  );
}
