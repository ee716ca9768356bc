// The application's general settings: live resource figures of Quillon and its local data, and
// the crawler defaults kept in the account's user settings on the cloud service.
import { Cpu, Database, HardDrive, MemoryStick, RefreshCw } from "lucide-react";
import { useEffect, useState, type FormEvent, type ReactNode } from "react";
import { SelectMenu } from "../lib/kit/SelectMenu";
import { messageOf } from "../lib/loadable";
import { getSettings, putSettings, type SystemUsageSnapshot } from "./api";
import { DEFAULT_CRAWLER_SETTINGS, formatBytes, formFromSettings, percentOf, settingsFromForm, type CrawlerForm } from "./settingsForm";
import { useSystemUsage } from "./useSystemUsage";

const kUrlLimits = [
  { value: "100", label: "Quick crawl", description: "Up to 100 URLs" },
  { value: "500", label: "Deep crawl", description: "Up to 500 URLs" },
];

type SettingsLoad = { status: "loading" } | { status: "ready"; value: Record<string, unknown> } | { status: "failed" };

export function SettingsView() {
  const [usage, refreshUsage] = useSystemUsage();
  const [loaded, setLoaded] = useState<SettingsLoad>({ status: "loading" });
  const [form, setForm] = useState<CrawlerForm>(DEFAULT_CRAWLER_SETTINGS);
  const [error, setError] = useState("");
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);

  useEffect(() => {
    sessionStorage.removeItem("settings-tab");
    let live = true;
    getSettings().then(
      (settings) => {
        if (!live) return;
        const value = settings && typeof settings === "object" ? settings : {};
        setLoaded({ status: "ready", value });
        setForm(formFromSettings(value));
      },
      (failure) => {
        if (!live) return;
        setLoaded({ status: "failed" });
        setError(messageOf(failure) || "Could not load settings");
      },
    );
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (!saved) return;
    const timer = setTimeout(() => setSaved(false), 2000);
    return () => clearTimeout(timer);
  }, [saved]);

  const set = <K extends keyof CrawlerForm>(key: K, value: CrawlerForm[K]) => setForm((current) => ({ ...current, [key]: value }));

  // Until the account's settings have been read, a save would replace its other fields (Google
  // properties, autopilot choices) with nothing, so it is not offered.
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (loaded.status !== "ready" || saving) return;
    setSaving(true);
    try {
      const next = settingsFromForm(loaded.value, form);
      await putSettings(next);
      setLoaded({ status: "ready", value: next });
      setError("");
      setSaved(true);
    } catch (failure) {
      setError(messageOf(failure) || "Could not save settings");
    } finally {
      setSaving(false);
    }
  };

  return (
    <form className="settings-view" onSubmit={submit}>
      <UsageSection usage={usage.snapshot} error={usage.error} busy={usage.busy} refresh={refreshUsage} />
      <section className="panel settings-view__defaults" aria-labelledby="settings-crawler-defaults">
        <h2 id="settings-crawler-defaults" className="settings-view__heading">
          Crawler defaults
        </h2>
        <div className="form-grid">
          <Field label="User agent">
            <input value={form.userAgent} onChange={(e) => set("userAgent", e.target.value)} />
          </Field>
          <Field label="Request timeout">
            <input type="number" min={1} max={120} value={form.timeout} onChange={(e) => set("timeout", e.target.value)} />
          </Field>
          <div className="profile-field">
            <span className="profile-label">Default URL limit</span>
            <SelectMenu ariaLabel="Default URL limit" value={form.maxUrls} options={kUrlLimits} onChange={(value) => set("maxUrls", value)} />
          </div>
          <Field label="Maximum depth">
            <input type="number" min={0} value={form.maxDepth} onChange={(e) => set("maxDepth", e.target.value)} />
          </Field>
          <Field label="Include URL regex">
            <input value={form.includeRegex} onChange={(e) => set("includeRegex", e.target.value)} />
          </Field>
          <Field label="Exclude URL regex">
            <input value={form.excludeRegex} onChange={(e) => set("excludeRegex", e.target.value)} />
          </Field>
          <label className="settings-view__check">
            <input type="checkbox" checked={form.respectRobots} onChange={(e) => set("respectRobots", e.target.checked)} />
            Respect robots.txt
          </label>
          <label className="settings-view__check">
            <input type="checkbox" checked={form.removeQuery} onChange={(e) => set("removeQuery", e.target.checked)} />
            Remove URL query strings
          </label>
          <Field label="Default custom request headers" wide>
            <textarea rows={3} placeholder="Header: value, one per line" value={form.customHeaders} onChange={(e) => set("customHeaders", e.target.value)} />
          </Field>
        </div>
        {error ? (
          <p className="form-error" role="alert">
            {error}
          </p>
        ) : null}
        <div className="form-actions">
          <button type="submit" className="primary-button" disabled={loaded.status !== "ready" || saving}>
            {saved ? "Saved" : "Save settings"}
          </button>
        </div>
      </section>
    </form>
  );
}

function Field({ label, wide = false, children }: { label: string; wide?: boolean; children: ReactNode }) {
  return (
    <label className={`profile-field${wide ? " settings-view__wide" : ""}`}>
      <span className="profile-label">{label}</span>
      {children}
    </label>
  );
}

interface UsageProps {
  usage: SystemUsageSnapshot | null;
  error: string;
  busy: boolean;
  refresh: () => void;
}

function UsageSection({ usage, error, busy, refresh }: UsageProps) {
  const known = (text: () => string) => (usage ? text() : "—");
  const diskUsed = usage ? Math.max(0, usage.diskTotalBytes - usage.diskAvailableBytes) : 0;
  return (
    <section className="panel settings-usage" aria-labelledby="settings-usage-heading">
      <div className="panel-heading">
        <div>
          <h2 id="settings-usage-heading" className="settings-view__heading">
            System usage
          </h2>
          <p className="settings-usage__lead">Live resource usage by Quillon and its local data.</p>
        </div>
        <button type="button" className="secondary-button" disabled={busy} onClick={refresh}>
          <RefreshCw size={14} aria-hidden className={busy ? "button-spinner" : undefined} />
          Refresh
        </button>
      </div>
      {error ? (
        <p className="form-error" role="alert">
          {error}
        </p>
      ) : null}
      <div className="settings-usage__cards">
        <UsageCard
          icon={<Cpu size={16} aria-hidden />}
          label="CPU"
          figure={known(() => `${usage!.processCpuPercent.toFixed(1)}%`)}
          line={`Application process · ${usage ? usage.logicalCpuCount : "—"} logical cores`}
          bar={usage ? percentOf(usage.processCpuPercent, 100) : 0}
        />
        <UsageCard
          icon={<MemoryStick size={16} aria-hidden />}
          label="Memory"
          figure={known(() => formatBytes(usage!.processMemoryBytes))}
          line={
            usage
              ? `Application process · ${formatBytes(usage.systemMemoryUsedBytes)} of ${formatBytes(usage.systemMemoryTotalBytes)} system`
              : "Loading…"
          }
          bar={usage ? percentOf(usage.systemMemoryUsedBytes, usage.systemMemoryTotalBytes) : 0}
        />
        <UsageCard
          icon={<Database size={16} aria-hidden />}
          label="Local SQL database"
          figure={known(() => formatBytes(usage!.localDatabaseBytes))}
          line="SQLite database, WAL and shared-memory files"
          extra={`Total local app data: ${known(() => formatBytes(usage!.appDataBytes))}`}
        />
        <UsageCard
          icon={<HardDrive size={16} aria-hidden />}
          label="Disk space"
          figure={known(() => `${formatBytes(usage!.diskAvailableBytes)} free`)}
          line={usage ? `${formatBytes(diskUsed)} used of ${formatBytes(usage.diskTotalBytes)}` : "Loading…"}
          bar={usage ? percentOf(diskUsed, usage.diskTotalBytes) : 0}
        />
      </div>
    </section>
  );
}

function UsageCard({ icon, label, figure, line, extra, bar }: { icon: ReactNode; label: string; figure: string; line: string; extra?: string; bar?: number }) {
  return (
    <article className="settings-usage__card" aria-label={label}>
      <div className="settings-usage__label">
        {icon}
        {label}
      </div>
      <strong className="settings-usage__figure">{figure}</strong>
      <span className="settings-usage__line">{line}</span>
      {extra ? <span className="settings-usage__line">{extra}</span> : null}
      {bar !== undefined ? (
        <span className="settings-usage__bar" aria-hidden>
          <span className="settings-usage__fill" style={{ width: `${bar}%` }} />
        </span>
      ) : null}
    </article>
  );
}
