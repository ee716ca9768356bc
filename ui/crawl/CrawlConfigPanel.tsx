// The crawl settings of the next job: the form's texts and switches, turned into options by
// buildCrawlOptions when the job starts.
import { CrawlConfigProfiles } from "./CrawlConfigProfiles";
import type { CrawlConfigForm } from "./crawlLogic";

export function CrawlConfigPanel({
  projectId,
  config,
  onChange,
}: {
  projectId: string;
  config: CrawlConfigForm;
  onChange: (next: CrawlConfigForm) => void;
}) {
  const text = (key: keyof CrawlConfigForm, label: string, placeholder = "", multiline = false) => (
    <label className="crawl-field">
      <span className="crawl-field__label">{label}</span>
      {multiline ? (
        <textarea
          value={config[key] as string}
          placeholder={placeholder}
          onChange={(e) => onChange({ ...config, [key]: e.target.value })}
        />
      ) : (
        <input value={config[key] as string} placeholder={placeholder} onChange={(e) => onChange({ ...config, [key]: e.target.value })} />
      )}
    </label>
  );
  const toggle = (key: "respectRobots" | "renderJavascript" | "removeQuery", label: string) => (
    <label className="crawl-toggle">
      <input type="checkbox" checked={config[key]} onChange={(e) => onChange({ ...config, [key]: e.target.checked })} />
      <span>{label}</span>
    </label>
  );
  return (
    <div className="crawl-config" role="group" aria-label="Crawl settings">
      <div className="crawl-config__grid">
        {text("userAgent", "User agent", "Quillon/0.1")}
        {text("timeout", "Timeout (seconds)", "Crawler default")}
        {text("concurrency", "Concurrency", "Crawler default")}
        {text("maxDepth", "Max depth", "No limit")}
        {text("maxRedirects", "Max redirects", "Crawler default")}
        {text("maxPageSizeKb", "Max page size (KB)", "Crawler default")}
        {text("maxLinksPerPage", "Max links per page", "Crawler default")}
        {text("includeRegex", "Include pattern", "Regular expression")}
        {text("excludeRegex", "Exclude pattern", "Regular expression")}
        {text("stripParameters", "Strip parameters", "utm_source, utm_medium")}
        {text("proxyUrl", "Proxy URLs", "One proxy URL per line", true)}
        {text("customRobotsRules", "Custom robots rules", "Disallow: /private", true)}
        {text("cookies", "Cookies", "name=value; other=value")}
      </div>
      <div className="crawl-config__toggles">
        {toggle("respectRobots", "Respect robots.txt")}
        {toggle("renderJavascript", "Render JavaScript")}
        {toggle("removeQuery", "Remove query strings")}
      </div>
      <CrawlConfigProfiles projectId={projectId} config={config} onLoad={onChange} />
    </div>
  );
}
