// The state of the window's Lighthouse run. It lives on the window's global object, so that a run
// started in the Performance view keeps going, and keeps reporting, after the view has closed.
export interface LighthouseJobSnapshot {
  running: boolean;
  projectId: string;
  done: number;
  total: number;
  activeUrl: string;
}

export type LighthouseJobListener = (snapshot: LighthouseJobSnapshot) => void;

export interface LighthouseJob extends LighthouseJobSnapshot {
  listeners: Set<LighthouseJobListener>;
}

declare global {
  interface Window {
    __seoLighthouseJob?: LighthouseJob;
  }
}

export function lighthouseJob(): LighthouseJob {
  if (!window.__seoLighthouseJob) {
    window.__seoLighthouseJob = { running: false, projectId: "", done: 0, total: 0, activeUrl: "", listeners: new Set() };
  }
  return window.__seoLighthouseJob;
}

export function lighthouseJobSnapshot(): LighthouseJobSnapshot {
  const { running, projectId, done, total, activeUrl } = lighthouseJob();
  return { running, projectId, done, total, activeUrl };
}

// Merges the change into the job and tells every listener.
export function publishLighthouseJob(change: Partial<LighthouseJobSnapshot>): void {
  const job = lighthouseJob();
  Object.assign(job, change);
  const snapshot = lighthouseJobSnapshot();
  for (const listener of [...job.listeners]) listener(snapshot);
}

// Adds the listener, calls it once with the current state, and returns its removal.
export function subscribeLighthouseJob(listener: LighthouseJobListener): () => void {
  const job = lighthouseJob();
  job.listeners.add(listener);
  listener(lighthouseJobSnapshot());
  return () => {
    job.listeners.delete(listener);
  };
}
