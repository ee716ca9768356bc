// The Technical Monitoring view: the selected project's uptime monitors with their latest check,
// health, uptime and incidents, recent checks as bars and a chart, and the drawer that adds one.
import { ArrowRight, Bell, Filter, Mail, Plus, RefreshCw, Search, ShieldCheck, Slack, Trash2, Webhook, X } from "lucide-react";
import { useState, type ReactNode } from "react";
import { PageHeader } from "../lib/kit/PageHeader";
import { SelectMenu } from "../lib/kit/SelectMenu";
import { MiniBars } from "./MiniBars";
import {
  activityOf,
  chartPoints,
  formatRelativeTime,
  formatTimeOfDay,
  formatUptime,
  isMonitorHealthy,
  isPassing,
  statusPill,
  summarize,
  visibleMonitors,
  type Histories,
  type LocalMonitor,
  type MonitorTab,
  type MonitoringSummary,
} from "./monitoringLogic";
import { useTechnicalMonitoring, type Busy, type NewMonitor } from "./useTechnicalMonitoring";

const kChannels = [
  { value: "in-app", label: "In-app" },
  { value: "email", label: "E-mail" },
  { value: "slack", label: "Slack" },
  { value: "webhook", label: "Webhook" },
];
const kFrequencies = [
  { value: "5", label: "Every 5 minutes" },
  { value: "15", label: "Every 15 minutes" },
  { value: "60", label: "Hourly" },
  { value: "1440", label: "Daily" },
];
const kEmptyForm: NewMonitor = { name: "", url: "", expectedStatus: 200, intervalMinutes: 15, alertChannels: ["in-app", "email"] };

function ChannelIcon({ channel }: { channel: string }) {
  if (channel === "email") return <Mail size={14} aria-label="E-mail" />;
  if (channel === "slack") return <Slack size={14} aria-label="Slack" />;
  if (channel === "webhook") return <Webhook size={14} aria-label="Webhook" />;
  return <Bell size={14} aria-label={channel === "in-app" ? "In-app" : channel} />;
}

function Kpi({ label, children }: { label: string; children: ReactNode }) {
  return (
    <section className="panel monitor-kpi" aria-label={label}>
      <p className="monitor-kpi__label">{label}</p>
      {children}
    </section>
  );
}

function Kpis({ monitors, summary }: { monitors: LocalMonitor[]; summary: MonitoringSummary }) {
  const recentBars = summary.recent.map((check) => (isPassing(check) ? 1 : 0));
  const overall =
    summary.attention > 0
      ? `${summary.attention} monitors need attention`
      : monitors.length > 0
        ? "All systems operational"
        : "No monitors configured";
  return (
    <div className="monitor-kpis">
      <Kpi label="Overall status">
        <strong className={summary.attention > 0 ? "warning-text" : "healthy-text"}>
          <span className="monitor-kpi__dot" aria-hidden />
          {overall}
        </strong>
        <MiniBars values={recentBars} label="Recent checks" />
      </Kpi>
      <Kpi label="Active monitors">
        <strong className="monitor-kpi__value">{monitors.length}</strong>
        <span>
          {summary.healthy} of {monitors.length} healthy
        </span>
        <MiniBars values={monitors.map((monitor) => (isMonitorHealthy(monitor) ? 1 : 0))} label="Healthy monitors" />
      </Kpi>
      <Kpi label="Uptime">
        <strong className="monitor-kpi__value">{formatUptime(summary)}</strong>
        <span>Observed snapshots</span>
        <MiniBars values={recentBars} label="Recent checks" />
      </Kpi>
      <Kpi label="Open incidents">
        <strong className="monitor-kpi__value">{summary.attention}</strong>
        <span>{summary.attention > 0 ? "Action required" : "No action required"}</span>
      </Kpi>
    </div>
  );
}

interface TableProps {
  monitors: LocalMonitor[];
  histories: Histories;
  summary: MonitoringSummary;
  busy: Busy;
  onCheck: (id: number) => void;
  onDelete: (monitor: LocalMonitor) => void;
}

function MonitorTable({ monitors, histories, summary, busy, onCheck, onDelete }: TableProps) {
  const [tab, setTab] = useState<MonitorTab>("all");
  const [search, setSearch] = useState("");
  const shown = visibleMonitors(monitors, search, tab);
  const tabs: { value: MonitorTab; label: string; count: number }[] = [
    { value: "all", label: "All", count: monitors.length },
    { value: "healthy", label: "Healthy", count: summary.healthy },
    { value: "issues", label: "Issues", count: summary.attention },
  ];
  return (
    <section className="panel monitor-table" aria-label="Monitored pages">
      <div className="monitor-table-head">
        <h2>Monitored pages</h2>
        <div className="monitor-tabs" role="group" aria-label="Monitor filter">
          {tabs.map((entry) => (
            <button
              key={entry.value}
              type="button"
              className={tab === entry.value ? "active" : undefined}
              aria-pressed={tab === entry.value}
              onClick={() => setTab(entry.value)}
            >
              {entry.label} <b>{entry.count}</b>
            </button>
          ))}
        </div>
        <label className="table-search">
          <Search size={14} aria-hidden />
          <input
            type="search"
            aria-label="Search monitors"
            placeholder="Search monitors…"
            value={search}
            onChange={(event) => setSearch(event.target.value)}
          />
        </label>
        <button type="button" className="secondary-button">
          <Filter size={14} aria-hidden />
          Filter
        </button>
      </div>
      <div className="monitor-table__scroll">
        <table>
          <thead>
            <tr>
              {["Monitor", "Endpoint", "Current status", "Response", "Uptime", "Last checked", "Alerts", "Action"].map((name) => (
                <th key={name}>{name}</th>
              ))}
            </tr>
          </thead>
          <tbody>
            {shown.length === 0 ? (
              <tr className="empty-state">
                <td colSpan={8}>No monitors match this view.</td>
              </tr>
            ) : (
              shown.map((monitor) => {
                const healthy = isMonitorHealthy(monitor);
                const last10 = (histories.get(monitor.id) ?? []).slice(0, 10).reverse();
                return (
                  <tr key={monitor.id}>
                    <td>
                      <span className={`monitor-dot ${healthy ? "good" : "bad"}`} aria-hidden />
                      {monitor.name}
                    </td>
                    <td className="url-cell">{monitor.url}</td>
                    <td>
                      <span className={healthy ? "success-pill" : "warning-pill"}>{statusPill(monitor)}</span>
                    </td>
                    <td>{monitor.latest ? `${monitor.latest.responseMs} ms` : "—"}</td>
                    <td>
                      <MiniBars values={last10.map((check) => (check.status === monitor.expectedStatus ? 1 : 0))} label="Last checks" />
                    </td>
                    <td>{formatRelativeTime(monitor.latest?.createdAt)}</td>
                    <td>
                      {monitor.alertChannels.map((channel, i) => (
                        <span key={`${channel}-${i}`} className="channel-icon">
                          <ChannelIcon channel={channel} />
                        </span>
                      ))}
                    </td>
                    <td>
                      <span className="row-actions">
                        <button type="button" className="text-action" disabled={busy === monitor.id} onClick={() => onCheck(monitor.id)}>
                          {busy === monitor.id ? "Checking…" : "View"}
                          <ArrowRight size={13} aria-hidden />
                        </button>
                        <button
                          type="button"
                          className="icon-button danger"
                          aria-label={`Delete ${monitor.name}`}
                          onClick={() => onDelete(monitor)}
                        >
                          <Trash2 size={14} aria-hidden />
                        </button>
                      </span>
                    </td>
                  </tr>
                );
              })
            )}
          </tbody>
        </table>
      </div>
    </section>
  );
}

function AvailabilityChart({ summary }: { summary: MonitoringSummary }) {
  const recent = summary.recent;
  return (
    <section className="panel availability-chart" aria-label="Availability & response time">
      <div className="panel-heading">
        <h2>Availability &amp; response time</h2>
        <span className="success-pill">Latest {recent.length} checks</span>
      </div>
      {recent.length > 0 ? (
        <>
          <svg viewBox="0 0 590 120" preserveAspectRatio="none" role="img" aria-label="Uptime and response time of the latest checks">
            <path className="monitoring-chart-grid" d="M8 22H578M8 60H578M8 100H578" />
            <polyline className="uptime-line" points={chartPoints(recent.map((check) => (isPassing(check) ? 100 : 98)), false)} />
            <polyline className="response-line" points={chartPoints(recent.map((check) => check.responseMs), true)} />
          </svg>
          <div className="chart-axis">
            <span>{formatTimeOfDay(recent[0].createdAt)}</span>
            <span>Uptime (%) · Response time (ms)</span>
            <span>{formatTimeOfDay(recent[recent.length - 1].createdAt)}</span>
          </div>
        </>
      ) : (
        <div className="performance-empty">Monitoring history will appear after the first check.</div>
      )}
    </section>
  );
}

function SidePanels({ monitors, summary }: { monitors: LocalMonitor[]; summary: MonitoringSummary }) {
  const stored = new Set(monitors.flatMap((monitor) => monitor.alertChannels));
  return (
    <div className="monitoring-side">
      <section className="panel" aria-label="Recent activity">
        <h2>Recent activity</h2>
        {summary.checks.length === 0 ? (
          <p className="empty-state">No activity yet.</p>
        ) : (
          summary.checks.slice(0, 5).map((check) => {
            const activity = activityOf(check);
            return (
              <div key={check.id} className="activity-row">
                <span className={`monitor-dot ${activity.kind}`} aria-hidden />
                <span>{activity.text}</span>
                <small>{formatRelativeTime(check.createdAt)}</small>
              </div>
            );
          })
        )}
      </section>
      <section className="panel" aria-label="Alert delivery">
        <h2>Alert delivery</h2>
        {kChannels.map((channel) => (
          <div key={channel.value} className="delivery-row" title="No external delivery evidence yet">
            <ChannelIcon channel={channel.value} />
            <span>{channel.label}</span>
            {stored.has(channel.value) ? <span className="ready">Enabled</span> : <span className="missing">Not configured</span>}
          </div>
        ))}
      </section>
      <section className="panel" aria-label="Evidence & incidents">
        <h2>Evidence &amp; incidents</h2>
        <p>
          <ShieldCheck size={14} aria-hidden /> <b>{summary.observed}</b> evidence snapshots
        </p>
        <p>
          <ShieldCheck size={14} aria-hidden /> <b>0</b> external delivery receipts
        </p>
        <p>
          <ShieldCheck size={14} aria-hidden /> <b>{summary.attention}</b> unresolved incidents
        </p>
      </section>
    </div>
  );
}

interface DrawerProps {
  form: NewMonitor;
  busy: Busy;
  onChange: (form: NewMonitor) => void;
  onClose: () => void;
  onCreate: () => void;
}

function AddMonitorDrawer({ form, busy, onChange, onClose, onCreate }: DrawerProps) {
  const set = (change: Partial<NewMonitor>) => onChange({ ...form, ...change });
  const expected = form.expectedStatus;
  const toggle = (channel: string, on: boolean) =>
    set({ alertChannels: on ? [...form.alertChannels, channel] : form.alertChannels.filter((value) => value !== channel) });
  return (
    <div className="monitor-drawer-backdrop" onClick={onClose}>
      <aside className="monitor-drawer" role="dialog" aria-label="Add monitor" onClick={(event) => event.stopPropagation()}>
        <div className="drawer-head">
          <h2>Add monitor</h2>
          <button type="button" className="icon-button" aria-label="Close" onClick={onClose}>
            <X size={16} aria-hidden />
          </button>
        </div>
        <div className="drawer-steps" aria-hidden>
          <span className="active">1</span>
          <span>2</span>
          <span>3</span>
        </div>
        <div className="drawer-step-labels" aria-hidden>
          <span>Endpoint</span>
          <span>Checks</span>
          <span>Alerts</span>
        </div>
        <label className="drawer-field">
          Monitor name
          <input type="text" placeholder="e.g. Homepage availability" value={form.name} onChange={(event) => set({ name: event.target.value })} />
        </label>
        <label className="drawer-field">
          URL or endpoint
          <input type="text" placeholder="https://example.com/health" value={form.url} onChange={(event) => set({ url: event.target.value })} />
        </label>
        <div className="drawer-field">
          <span>Expected response</span>
          <div className="segment" role="group" aria-label="Expected response">
            <button type="button" className={expected === 200 ? "active" : undefined} aria-pressed={expected === 200} onClick={() => set({ expectedStatus: 200 })}>
              200 OK
            </button>
            <button type="button" className={expected === 301 ? "active" : undefined} aria-pressed={expected === 301} onClick={() => set({ expectedStatus: 301 })}>
              Redirect
            </button>
            <button
              type="button"
              className={expected !== 200 && expected !== 301 ? "active" : undefined}
              aria-pressed={expected !== 200 && expected !== 301}
              onClick={() => set({ expectedStatus: 204 })}
            >
              Custom
            </button>
          </div>
        </div>
        <div className="drawer-field">
          <span>Frequency</span>
          <SelectMenu
            ariaLabel="Monitor frequency"
            value={String(form.intervalMinutes)}
            options={kFrequencies}
            onChange={(value) => set({ intervalMinutes: Number(value) })}
          />
        </div>
        <fieldset className="drawer-field drawer-channels">
          <legend>Alert channels</legend>
          {kChannels.map((channel) => (
            <label key={channel.value} className="check-row">
              <input
                type="checkbox"
                checked={form.alertChannels.includes(channel.value)}
                onChange={(event) => toggle(channel.value, event.target.checked)}
              />
              {channel.label}
            </label>
          ))}
        </fieldset>
        <div className="drawer-actions">
          <button type="button" className="secondary-button" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="primary-button" disabled={busy === "create"} onClick={onCreate}>
            {busy === "create" ? "Creating…" : "Create monitor"}
          </button>
        </div>
      </aside>
    </div>
  );
}

export function TechnicalMonitoringView() {
  const { monitors, histories, busy, notice, reload, create, checkNow, remove } = useTechnicalMonitoring();
  const [drawerOpen, setDrawerOpen] = useState(false);
  const [form, setForm] = useState<NewMonitor>(kEmptyForm);
  const summary = summarize(monitors, histories);

  const onCreate = async () => {
    if (await create(form)) {
      setForm((current) => ({ ...current, name: "", url: "" }));
      setDrawerOpen(false);
    }
  };
  const onDelete = (monitor: LocalMonitor) => {
    if (window.confirm(`Delete local monitor “${monitor.name}” and its snapshots?`)) void remove(monitor.id);
  };

  return (
    <section className="workspace-page monitoring-page monitoring-dashboard" aria-label="Technical Monitoring">
      <PageHeader
        kicker="CONTINUOUS EVIDENCE"
        title="Technical Monitoring"
        description="Continuously verify critical pages, detect technical changes and preserve timestamped evidence."
        action={
          <div className="form-actions">
            <span className="last-check">Last check {formatRelativeTime(summary.checks[0]?.createdAt)}</span>
            <button type="button" className="secondary-button" onClick={() => void reload()}>
              <RefreshCw size={14} aria-hidden />
              Refresh
            </button>
            <button type="button" className="secondary-button">
              <Bell size={14} aria-hidden />
              Alert settings
            </button>
            <button type="button" className="primary-button" onClick={() => setDrawerOpen(true)}>
              <Plus size={14} aria-hidden />
              Add monitor
            </button>
          </div>
        }
      />
      {notice ? (
        <div className="integration-message" role="status">
          {notice}
        </div>
      ) : null}
      <Kpis monitors={monitors} summary={summary} />
      <div className="monitoring-layout">
        <div className="monitoring-main">
          <MonitorTable
            monitors={monitors}
            histories={histories}
            summary={summary}
            busy={busy}
            onCheck={(id) => void checkNow(id)}
            onDelete={onDelete}
          />
          <AvailabilityChart summary={summary} />
        </div>
        <SidePanels monitors={monitors} summary={summary} />
      </div>
      <p className="evidence-note">
        Monitoring runs while this desktop app is open. Rules and timestamped history are stored only in the local SQLite database on this device.
      </p>
      {drawerOpen ? (
        <AddMonitorDrawer form={form} busy={busy} onChange={setForm} onClose={() => setDrawerOpen(false)} onCreate={() => void onCreate()} />
      ) : null}
    </section>
  );
}
