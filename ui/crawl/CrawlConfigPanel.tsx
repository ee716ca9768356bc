// The crawl settings of the next job: the form's texts and switches, turned into options by
// buildCrawlOptions when the job starts, with the proxy test, the browser session capture and the
// authentication profiles beside them.
import { useId } from "react";
import { AuthProfiles } from "./AuthProfiles";
import { BrowserSessionCapture } from "./BrowserSessionCapture";
import { CrawlConfigProfiles } from "./CrawlConfigProfiles";
import type { CrawlConfigForm } from "./crawlLogic";
import { ProxyDiagnostics } from "./ProxyDiagnostics";
import { loginFieldsProblem } from "./sessionLogic";

export function CrawlConfigPanel({
  projectId,
  startUrl = "",
  config,
  onChange,
}: {
  projectId: string;
  startUrl?: string;
  config: CrawlConfigForm;
  onChange: (next: CrawlConfigForm) => void;
}) {
  const fieldsProblem = loginFieldsProblem(config.loginFields);
  const fieldsId = useId();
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
        {text("loginUrl", "Login URL", "https://example.com/login")}
        <div className="crawl-field">
          <label className="crawl-field__label" htmlFor={fieldsId}>
            Login form fields
          </label>
          <textarea
            id={fieldsId}
            value={config.loginFields}
            placeholder={"username=name\npassword=secret"}
            aria-invalid={fieldsProblem !== ""}
            onChange={(e) => onChange({ ...config, loginFields: e.target.value })}
          />
          {fieldsProblem ? <span className="crawl-field__error">{fieldsProblem}</span> : null}
        </div>
      </div>
      <div className="crawl-config__toggles">
        {toggle("respectRobots", "Respect robots.txt")}
        {toggle("renderJavascript", "Render JavaScript")}
        {toggle("removeQuery", "Remove query strings")}
      </div>
      <ProxyDiagnostics projectId={projectId} proxyUrls={config.proxyUrl} startUrl={startUrl} />
      <BrowserSessionCapture
        defaultLoginUrl={config.loginUrl.trim() || startUrl}
        onCaptured={(cookies) => onChange({ ...config, cookies, loginUrl: "", loginFields: "" })}
      />
      <AuthProfiles projectId={projectId} config={config} onLoad={onChange} />
      <CrawlConfigProfiles projectId={projectId} config={config} onLoad={onChange} />
    </div>
  );
}
