// The Schedules & Alerts view: the account's schedules and alerts on the cloud service, a form
// that adds a schedule for the selected project, deleting schedules and marking alerts read. Due
// crawl and autopilot schedules are run by the scheduled-task runner, not here.
import { AlertTriangle, Bell, CalendarClock, Check, Trash2 } from "lucide-react";
import { useCallback, useEffect, useState, type FormEvent } from "react";
import { cloudRequest } from "../../lib/cloud";
import { PageHeader } from "../../lib/kit/PageHeader";
import { SelectMenu } from "../../lib/kit/SelectMenu";
import { messageOf } from "../../lib/loadable";
import { cachedSelectedProject } from "../../lib/promiseCache";
import {
  CRAWL_SIZES,
  DEFAULT_SCHEDULE_FORM,
  RENDERING_MODES,
  SCHEDULE_CADENCES,
  scheduleBody,
  scheduleLine,
  WORKFLOWS,
  type ListedSchedule,
  type ScheduleForm,
} from "./automationRules";
import "./automation.css";

interface AccountAlert {
  id: string | number;
  kind?: string;
  message?: string;
  createdAt?: string;
  read?: boolean;
}

const enc = (value: string | number) => encodeURIComponent(String(value));
const listOf = <T,>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);
const localTime = (text: string | undefined | null) => (text ? new Date(text).toLocaleString() : "");

export function AutomationView() {
  const [projectId, setProjectId] = useState("");
  const [schedules, setSchedules] = useState<ListedSchedule[]>([]);
  const [alerts, setAlerts] = useState<AccountAlert[]>([]);
  const [form, setForm] = useState<ScheduleForm>(DEFAULT_SCHEDULE_FORM);
  const [error, setError] = useState("");

  const load = useCallback(async () => {
    try {
      const [nextSchedules, nextAlerts] = await Promise.all([
        cloudRequest<ListedSchedule[]>("/schedules"),
        cloudRequest<AccountAlert[]>("/alerts"),
      ]);
      setSchedules(listOf<ListedSchedule>(nextSchedules));
      setAlerts(listOf<AccountAlert>(nextAlerts));
    } catch (failure) {
      setError(messageOf(failure));
    }
  }, []);

  useEffect(() => {
    cachedSelectedProject<string | null>().then(
      (id) => setProjectId(id ?? ""),
      () => setProjectId(""),
    );
    void load();
  }, [load]);

  const add = async (event: FormEvent) => {
    event.preventDefault();
    setError("");
    try {
      await cloudRequest("/schedules", { method: "POST", body: JSON.stringify(scheduleBody(projectId, form)) });
      await load();
    } catch (failure) {
      setError(messageOf(failure));
    }
  };
  // A failed delete or mark-as-read leaves the lists as they are; the cloud client's notice says why.
  const remove = (id: string | number) =>
    cloudRequest(`/schedules/${enc(id)}`, { method: "DELETE" }).then(load, () => undefined);
  const markRead = (id: string | number) =>
    cloudRequest(`/alerts/${enc(id)}/read`, { method: "POST" }).then(load, () => undefined);
  const set = (patch: Partial<ScheduleForm>) => setForm((current) => ({ ...current, ...patch }));

  return (
    <div className="workspace-page Automation">
      <PageHeader
        kicker="CONTINUOUS SEO"
        title="Schedules & Alerts"
        description="Persistent PostgreSQL schedules for crawling, reporting, publishing reviews and 7/30/90-day performance checks."
      />
      {error ? (
        <div className="crawl-error" role="alert">
          <AlertTriangle size={16} aria-hidden /> {error}
        </div>
      ) : null}
      <section className="panel settings-form" aria-labelledby="automation-create">
        <h2 id="automation-create">Create schedule</h2>
        <form className="automation-form" onSubmit={(event) => void add(event)}>
          <label>
            <span>Name</span>
            <input required value={form.name} onChange={(event) => set({ name: event.target.value })} />
          </label>
          <label>
            <span>Workflow</span>
            <SelectMenu ariaLabel="Workflow" value={form.action} options={WORKFLOWS} onChange={(action) => set({ action })} />
          </label>
          <label>
            <span>Cadence</span>
            <SelectMenu ariaLabel="Cadence" value={form.cadence} options={SCHEDULE_CADENCES} onChange={(cadence) => set({ cadence })} />
          </label>
          {form.action === "crawl" ? (
            <>
              <label>
                <span>Crawl size</span>
                <SelectMenu ariaLabel="Scheduled crawl size" value={form.limit} options={CRAWL_SIZES} onChange={(limit) => set({ limit })} />
              </label>
              <label>
                <span>Rendering</span>
                <SelectMenu
                  ariaLabel="Scheduled crawl rendering"
                  value={form.renderMode}
                  options={RENDERING_MODES}
                  onChange={(renderMode) => set({ renderMode })}
                />
              </label>
            </>
          ) : null}
          <button type="submit" className="primary-button" disabled={!projectId}>
            <CalendarClock size={15} aria-hidden /> Add schedule
          </button>
        </form>
      </section>
      <div className="dashboard-grid automation-grid">
        <section className="panel settings-form" aria-labelledby="automation-schedules">
          <h2 id="automation-schedules">Active schedules</h2>
          {schedules.length === 0 ? <p className="Automation__empty">No schedules configured.</p> : null}
          <ul className="Automation__list" aria-label="Active schedules">
            {schedules.map((schedule) => (
              <li key={String(schedule.id)} className="finding-row">
                <CalendarClock size={16} aria-hidden />
                <div className="finding-copy">
                  <strong>{schedule.name}</strong>
                  <span>{scheduleLine(schedule)}</span>
                  {schedule.lastRun ? <small>Last completed {localTime(schedule.lastRun)}</small> : null}
                </div>
                <button
                  type="button"
                  className="secondary-button secondary danger"
                  aria-label={`Delete ${schedule.name ?? "schedule"}`}
                  onClick={() => void remove(schedule.id)}
                >
                  <Trash2 size={15} aria-hidden />
                </button>
              </li>
            ))}
          </ul>
        </section>
        <section className="panel settings-form" aria-labelledby="automation-alerts">
          <h2 id="automation-alerts">Notifications</h2>
          {alerts.length === 0 ? <p className="Automation__empty">No due workflows or alerts.</p> : null}
          <ul className="Automation__list" aria-label="Notifications">
            {alerts.map((alert) => (
              <li key={String(alert.id)} className={`finding-row${alert.read ? " read-alert" : ""}`}>
                <Bell size={16} aria-hidden />
                <div className="finding-copy">
                  <strong>{alert.kind}</strong>
                  <span>
                    {alert.message} · {localTime(alert.createdAt)}
                  </span>
                </div>
                {alert.read ? null : (
                  <button type="button" className="secondary-button secondary" onClick={() => void markRead(alert.id)}>
                    <Check size={15} aria-hidden /> Read
                  </button>
                )}
              </li>
            ))}
          </ul>
        </section>
      </div>
    </div>
  );
}
