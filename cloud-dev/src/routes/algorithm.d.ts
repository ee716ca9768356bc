export interface ImpactWindow {
  start: string;
  end: string;
  clicks: number;
  impressions: number;
}
export interface AlgorithmUpdate {
  id: string;
  external_desc: string;
  begin: string;
  end?: string;
  severity?: string;
  status_impact?: string;
  uri: string;
}
export function algorithmUpdates(now?: number): AlgorithmUpdate[];
export function algorithmImpact(
  property: string,
  incident: string,
  now?: number,
): { before: ImpactWindow; during: ImpactWindow; clickChangePct: number; impressionChangePct: number; risk: string; confidence: string } | null;
