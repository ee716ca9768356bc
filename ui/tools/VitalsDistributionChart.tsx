// Core Web Vitals of tested pages against their thresholds: each value is drawn as its ratio to
// the metric's "good" threshold, so LCP, INP and CLS share one axis (ratios above 2 sit on top).
import { useState } from "react";
import { pageTemplateLabel, preferredVital, runAtDate, type LighthouseResultEntry, type VitalMetric } from "./vitalsHelpers";

export const kChart = { width: 660, height: 145, left: 48, right: 612, top: 15, bottom: 116 } as const;
const kPlotWidth = kChart.right - kChart.left;
const kPlotHeight = kChart.bottom - kChart.top;

interface MetricSpec {
  metric: VitalMetric;
  label: string;
  threshold: number;
  decimals: number;
  flatBelow: number;
  zeroDrawable: boolean;
}

export const kChartMetrics: MetricSpec[] = [
  { metric: "lcp", label: "LCP", threshold: 2500, decimals: 2, flatBelow: 1, zeroDrawable: false },
  { metric: "inp", label: "INP", threshold: 200, decimals: 0, flatBelow: 1, zeroDrawable: false },
  { metric: "cls", label: "CLS", threshold: 0.1, decimals: 3, flatBelow: 0.0005, zeroDrawable: true },
];

export const chartX = (index: number, count: number) =>
  count === 1 ? 330 : kChart.left + (index * kPlotWidth) / (count - 1);
export const chartY = (ratio: number) => kChart.bottom - (Math.min(2, Math.max(0, ratio)) * kPlotHeight) / 2;

function drawable(spec: MetricSpec, value: number): boolean {
  return Number.isFinite(value) && (spec.zeroDrawable ? value >= 0 : value > 0);
}

// The polylines of one metric: one per unbroken run of drawable values.
export function metricSegments(spec: MetricSpec, results: LighthouseResultEntry[]): string[] {
  const segments: string[] = [];
  let points: string[] = [];
  results.forEach((entry, index) => {
    const value = preferredVital(entry, spec.metric);
    if (drawable(spec, value)) {
      points.push(`${chartX(index, results.length)},${chartY(value / spec.threshold)}`);
    } else if (points.length > 0) {
      segments.push(points.join(" "));
      points = [];
    }
  });
  if (points.length > 0) segments.push(points.join(" "));
  return segments;
}

export function metricLegend(spec: MetricSpec, results: LighthouseResultEntry[]): { state: "" | "flat" | "unavailable"; note: string } {
  const values = results.map((entry) => preferredVital(entry, spec.metric)).filter((value) => drawable(spec, value));
  if (values.length === 0) return { state: "unavailable", note: "No lab data" };
  if (values.length > 1 && Math.max(...values) - Math.min(...values) < spec.flatBelow) {
    return { state: "flat", note: `Stable ${values[0].toFixed(spec.decimals)}` };
  }
  return { state: "", note: "" };
}

export const tooltipX = (x: number) => Math.min(348, Math.max(48, x - 130));

function shortPath(url: string): string {
  let path = url;
  try {
    path = new URL(url).pathname || "/";
  } catch {
    path = url;
  }
  return path.length > 50 ? `${path.slice(0, 47)}…` : path;
}

const seconds = (ms: number, digits: number) => (ms / 1000).toFixed(digits);
const inpText = (entry: LighthouseResultEntry, withUnit: boolean) => {
  const inp = preferredVital(entry, "inp");
  if (!(inp > 0)) return withUnit ? "No lab data" : "no lab data";
  return `${Math.round(inp)} ms`;
};
const localDate = (runAt?: string) => runAtDate(runAt)?.toLocaleDateString() ?? "";

export function VitalsDistributionChart({ results }: { results: LighthouseResultEntry[] }) {
  const [active, setActive] = useState<number | null>(null);
  if (results.length === 0) {
    return <div className="performance-empty">Run a test to build the aggregated distribution chart.</div>;
  }
  const n = results.length;
  const zoneWidth = Math.max(10, kPlotWidth / n);
  const flatStep = Math.max(1, Math.ceil(n / 12));
  const activeEntry = active !== null ? results[active] : undefined;
  const activeX = active !== null ? chartX(active, n) : 0;
  return (
    <div className="vitals-chart">
      <ul className="vitals-legend">
        {kChartMetrics.map((spec) => {
          const legend = metricLegend(spec, results);
          return (
            <li key={spec.metric} className={`legend-${spec.metric} ${legend.state}`.trim()}>
              {spec.label}
              {legend.note && <span className="legend-note"> {legend.note}</span>}
            </li>
          );
        })}
      </ul>
      <svg
        viewBox={`0 0 ${kChart.width} ${kChart.height}`}
        role="img"
        aria-label={`Aggregated Core Web Vitals chart for ${n} tested URLs`}
        onMouseLeave={() => setActive(null)}
      >
        {[0, 1, 2].map((ratio) => (
          <g key={ratio} className="grid-line">
            <line x1={kChart.left} x2={kChart.right} y1={chartY(ratio)} y2={chartY(ratio)} />
            <text x={kChart.left - 6} y={chartY(ratio) + 3} textAnchor="end">{`${ratio}×`}</text>
          </g>
        ))}
        <text className="axis-title" x={12} y={kChart.top + kPlotHeight / 2} transform={`rotate(-90 12 ${kChart.top + kPlotHeight / 2})`} textAnchor="middle">
          CWV threshold
        </text>
        {kChartMetrics.map((spec) => {
          const flat = metricLegend(spec, results).state === "flat";
          return (
            <g key={spec.metric} className={`series series-${spec.metric}`}>
              {metricSegments(spec, results).map((points, index) => (
                <polyline key={index} points={points} fill="none" />
              ))}
              {flat &&
                results.map((entry, index) => {
                  const value = preferredVital(entry, spec.metric);
                  if ((index % flatStep !== 0 && index !== n - 1) || !drawable(spec, value)) return null;
                  return <circle key={index} cx={chartX(index, n)} cy={chartY(value / spec.threshold)} r={2.4} />;
                })}
            </g>
          );
        })}
        {activeEntry && (
          <g className="chart-active">
            <line x1={activeX} x2={activeX} y1={kChart.top} y2={kChart.bottom} />
            {kChartMetrics.map((spec) => {
              const value = preferredVital(activeEntry, spec.metric);
              return drawable(spec, value) ? (
                <circle key={spec.metric} className={`series-${spec.metric}`} cx={activeX} cy={chartY(value / spec.threshold)} r={4} />
              ) : null;
            })}
            <g className="chart-tooltip" transform={`translate(${tooltipX(activeX)} 20)`}>
              <rect width={264} height={74} rx={6} />
              <text x={10} y={16}>{shortPath(activeEntry.url)}</text>
              <text x={10} y={34}>{`LCP: ${seconds(preferredVital(activeEntry, "lcp"), 2)} s`}</text>
              <text x={10} y={50}>{`INP: ${inpText(activeEntry, true)}`}</text>
              <text x={10} y={66}>{`CLS: ${preferredVital(activeEntry, "cls").toFixed(3)}`}</text>
            </g>
          </g>
        )}
        {results.map((entry, index) => (
          <rect
            key={index}
            className="chart-zone"
            x={chartX(index, n) - zoneWidth / 2}
            y={kChart.top}
            width={zoneWidth}
            height={kPlotHeight}
            fill="transparent"
            tabIndex={0}
            aria-label={`${entry.url}: LCP ${seconds(preferredVital(entry, "lcp"), 2)} s, INP ${inpText(entry, false)}, CLS ${preferredVital(entry, "cls").toFixed(3)}`}
            onMouseEnter={() => setActive(index)}
            onFocus={() => setActive(index)}
            onBlur={() => setActive(null)}
          />
        ))}
      </svg>
      <div className="vitals-chart-footer">
        <span>{n === 1 ? "Selected test" : pageTemplateLabel(results[0].url)}</span>
        <span>{`${n} ${n === 1 ? "tested URL" : "tested URLs"} · aggregated CWV threshold ratio`}</span>
        <span>{n === 1 ? localDate(results[0].runAt) : pageTemplateLabel(results[n - 1].url)}</span>
      </div>
    </div>
  );
}
