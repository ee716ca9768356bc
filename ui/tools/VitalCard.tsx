// One Core Web Vital: its label, value and rating.
import { Activity, Gauge, MousePointerClick, Move } from "lucide-react";

const kIcons: Record<string, typeof Gauge> = { Performance: Gauge, LCP: Activity, INP: MousePointerClick, CLS: Move };

export function vitalCardClass(rating: string): string {
  return `vital-card ${rating === "Good" ? "good" : rating === "Poor" ? "poor" : "needs"}`;
}

export function VitalCard({ label, value, rating }: { label: string; value: string; rating: string }) {
  const Icon = kIcons[label] ?? Gauge;
  return (
    <div className={vitalCardClass(rating)} data-vital={label}>
      <Icon size={18} aria-hidden="true" />
      <span className="vital-label">{label}</span>
      <strong className="vital-value">{value}</strong>
      <span className="vital-rating">{rating}</span>
    </div>
  );
}
