// The Overview's SVG charts. Each data point is a focusable hover zone that shows a dot and a
// tooltip with the date and its values.
import { useState } from "react";
import { chartFormatHelpers, type DailyPoint, type Ga4Point, type PositionBand } from "./overviewLogic";

const { chartValue, niceMax } = chartFormatHelpers;

interface Series {
  label: string;
  values: number[];
  className: string;
}

interface Box {
  width: number;
  height: number;
  left: number;
  right: number;
  top: number;
  bottom: number;
}

const kTrafficBox: Box = { width: 600, height: 180, left: 42, right: 558, top: 20, bottom: 144 };
const kSmallBox: Box = { width: 288, height: 92, left: 38, right: 282, top: 12, bottom: 76 };

const xAt = (box: Box, i: number, n: number) => (n <= 1 ? (box.left + box.right) / 2 : box.left + ((box.right - box.left) * i) / (n - 1));

function path(points: [number, number][]): string {
  return points.map(([x, y], i) => `${i === 0 ? "M" : "L"}${x.toFixed(1)},${y.toFixed(1)}`).join(" ");
}

// The hover zones: one column per point, focusable, with its dot and tooltip while active.
function HoverZones({
  box,
  dates,
  ys,
  lines,
}: {
  box: Box;
  dates: string[];
  ys: number[][];
  lines: (i: number) => string[];
}) {
  const [active, setActive] = useState<number | null>(null);
  const n = dates.length;
  const step = n <= 1 ? box.right - box.left : (box.right - box.left) / (n - 1);
  return (
    <g>
      {dates.map((date, i) => {
        const x = xAt(box, i, n);
        const text = [date, ...lines(i)];
        return (
          <g
            key={`${date}-${i}`}
            tabIndex={0}
            role="img"
            aria-label={text.join(", ")}
            onMouseEnter={() => setActive(i)}
            onMouseLeave={() => setActive(null)}
            onFocus={() => setActive(i)}
            onBlur={() => setActive(null)}
          >
            <rect x={x - step / 2} y={box.top} width={step} height={box.bottom - box.top} fill="transparent" />
            {active === i ? (
              <>
                {ys.map((series, s) => (
                  <circle key={s} cx={x} cy={series[i]} r={3.5} className={`OverviewChart__dot OverviewChart__dot--${s}`} />
                ))}
                <g className="OverviewChart__tooltip">
                  <rect
                    x={Math.min(x + 6, box.width - 150)}
                    y={box.top}
                    width={144}
                    height={14 + 13 * text.length}
                    rx={4}
                  />
                  {text.map((line, l) => (
                    <text key={l} x={Math.min(x + 12, box.width - 144)} y={box.top + 16 + 13 * l}>
                      {line}
                    </text>
                  ))}
                </g>
              </>
            ) : null}
          </g>
        );
      })}
    </g>
  );
}

function dateLabels(box: Box, dates: string[]) {
  if (dates.length === 0) return null;
  const picks = [...new Set([0, Math.floor((dates.length - 1) / 2), dates.length - 1])];
  return picks.map((i) => (
    <text key={i} x={xAt(box, i, dates.length)} y={box.height - 8} textAnchor="middle" className="OverviewChart__axis">
      {dates[i]}
    </text>
  ));
}

export function TrafficTrendChart({ gsc, ga4 }: { gsc: DailyPoint[]; ga4: Ga4Point[] }) {
  const useGsc = gsc.length > 0;
  const dates = useGsc ? gsc.map((p) => p.date) : ga4.map((p) => p.date);
  if (dates.length === 0) {
    return <p className="Overview__empty">Connect Search Console or GA4 to display the 28-day trend.</p>;
  }
  const series: Series[] = useGsc
    ? [
        { label: "Impressions", values: gsc.map((p) => p.impressions), className: "primary" },
        { label: "Clicks", values: gsc.map((p) => p.clicks), className: "secondary" },
      ]
    : [
        { label: "Organic sessions", values: ga4.map((p) => p.sessions), className: "primary" },
        { label: "Engaged sessions", values: ga4.map((p) => p.engaged), className: "secondary" },
      ];
  const axisNames = useGsc ? ["Impressions", "Clicks"] : ["Sessions", "Engaged"];
  const box = kTrafficBox;
  const maxima = series.map((s) => niceMax(Math.max(0, ...s.values)));
  const yOf = (value: number, max: number) => box.bottom - ((box.bottom - box.top) * Math.max(0, value)) / max;
  const ys = series.map((s, k) => s.values.map((v) => yOf(v, maxima[k])));
  return (
    <figure className="OverviewChart">
      <svg viewBox={`0 0 ${box.width} ${box.height}`} role="group" aria-label="Traffic Trend chart">
        {[0, 0.5, 1].map((fraction) => {
          const y = box.bottom - (box.bottom - box.top) * fraction;
          return (
            <g key={fraction}>
              <line x1={box.left} x2={box.right} y1={y} y2={y} className="OverviewChart__grid" />
              <text x={box.left - 6} y={y + 4} textAnchor="end" className="OverviewChart__axis">
                {chartValue(maxima[0] * fraction)}
              </text>
              <text x={box.right + 6} y={y + 4} className="OverviewChart__axis">
                {chartValue(maxima[1] * fraction)}
              </text>
            </g>
          );
        })}
        <text x={4} y={12} className="OverviewChart__axis">
          {axisNames[0]}
        </text>
        <text x={box.width - 4} y={12} textAnchor="end" className="OverviewChart__axis">
          {axisNames[1]}
        </text>
        {ys.map((line, k) => (
          <path
            key={k}
            d={path(line.map((y, i) => [xAt(box, i, dates.length), y]))}
            className={`OverviewChart__line OverviewChart__line--${series[k].className}`}
          />
        ))}
        {dateLabels(box, dates)}
        <HoverZones box={box} dates={dates} ys={ys} lines={(i) => series.map((s) => `${s.label}: ${chartValue(s.values[i])}`)} />
      </svg>
      <figcaption className="OverviewChart__legend">
        {series.map((s) => (
          <span key={s.label} className={`OverviewChart__key OverviewChart__key--${s.className}`}>
            {s.label}
          </span>
        ))}
      </figcaption>
    </figure>
  );
}

export function PositionTrendChart({ points }: { points: DailyPoint[] }) {
  const days = points.filter((p) => Number.isFinite(p.position) && p.position > 0);
  if (days.length === 0) return <p className="Overview__empty">No position trend available.</p>;
  const box = kSmallBox;
  const yOf = (position: number) => box.top + ((box.bottom - box.top) * (Math.min(100, Math.max(1, position)) - 1)) / 99;
  const ys = days.map((p) => yOf(p.position));
  const dates = days.map((p) => p.date);
  return (
    <figure className="OverviewChart OverviewChart--small">
      <svg viewBox={`0 0 ${box.width} ${box.height}`} role="group" aria-label="Average position chart">
        {[1, 25, 50, 75, 100].map((mark) => (
          <g key={mark}>
            <line x1={box.left} x2={box.right} y1={yOf(mark)} y2={yOf(mark)} className="OverviewChart__grid" />
            <text x={box.left - 4} y={yOf(mark) + 3} textAnchor="end" className="OverviewChart__axis">
              {mark}
            </text>
          </g>
        ))}
        <path d={path(ys.map((y, i) => [xAt(box, i, days.length), y]))} className="OverviewChart__line OverviewChart__line--primary" />
        {dateLabels(box, dates)}
        <HoverZones box={box} dates={dates} ys={[ys]} lines={(i) => [`Position: ${days[i].position.toFixed(1)}`]} />
      </svg>
      <figcaption className="OverviewChart__legend">
        <span className="OverviewChart__key OverviewChart__key--primary">Average position</span>
        <span>1 is best</span>
      </figcaption>
    </figure>
  );
}

export function MetricTrendChart({ points, metric }: { points: DailyPoint[]; metric: "clicks" | "impressions" }) {
  if (points.length === 0) return <p className="Overview__empty">No trend data available.</p>;
  const box = kSmallBox;
  const values = points.map((p) => Math.max(0, p[metric]));
  const max = niceMax(Math.max(0, ...values));
  const yOf = (value: number) => box.bottom - ((box.bottom - box.top) * value) / max;
  const ys = values.map(yOf);
  const dates = points.map((p) => p.date);
  const label = metric === "clicks" ? "Organic clicks" : "Impressions";
  const total = values.reduce((sum, v) => sum + v, 0);
  return (
    <figure className="OverviewChart OverviewChart--small">
      <svg viewBox={`0 0 ${box.width} ${box.height}`} role="group" aria-label={`${label} chart`}>
        {[0, 0.25, 0.5, 0.75, 1].map((fraction) => (
          <g key={fraction}>
            <line x1={box.left} x2={box.right} y1={yOf(max * fraction)} y2={yOf(max * fraction)} className="OverviewChart__grid" />
            <text x={box.left - 4} y={yOf(max * fraction) + 3} textAnchor="end" className="OverviewChart__axis">
              {chartValue(max * fraction)}
            </text>
          </g>
        ))}
        <path d={path(ys.map((y, i) => [xAt(box, i, points.length), y]))} className="OverviewChart__line OverviewChart__line--primary" />
        {dateLabels(box, dates)}
        <HoverZones box={box} dates={dates} ys={[ys]} lines={(i) => [`${label}: ${chartValue(values[i])}`]} />
      </svg>
      <figcaption className="OverviewChart__legend">
        <span className="OverviewChart__key OverviewChart__key--primary">{label}</span>
        <span>Total: {chartValue(total)}</span>
      </figcaption>
    </figure>
  );
}

export function PositionDistribution({
  bands,
  observations,
  average,
  onPick,
}: {
  bands: PositionBand[];
  observations: number;
  average: number | null;
  onPick: (band: PositionBand) => void;
}) {
  const largest = Math.max(1, ...bands.map((band) => band.count));
  return (
    <div className="OverviewDistribution">
      <div className="OverviewDistribution__head">
        <span>Average observed position</span>
        <strong>{average === null ? "—" : average.toFixed(1)}</strong>
        <small>{observations > 0 ? `${observations} query/page observations` : "Connect GSC"}</small>
      </div>
      {bands.map((band) => (
        <button key={band.label} type="button" className="OverviewDistribution__bar" onClick={() => onPick(band)}>
          <span className="OverviewDistribution__label">{band.label}</span>
          <span className="OverviewDistribution__track">
            <span className="OverviewDistribution__fill" style={{ width: `${(100 * band.count) / largest}%` }} />
          </span>
          <span className="OverviewDistribution__count">{band.count}</span>
        </button>
      ))}
    </div>
  );
}
