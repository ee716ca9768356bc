import type { Store } from "./store.js";
export const BASE_PATH: string;
export interface CloudDev {
  url: string;
  port: number;
  store: Store;
  setRelease(release: Release | null): void;
  close(): Promise<void>;
}
export interface Release {
  manifest: unknown;
  files?: Record<string, Uint8Array>;
}
export function startCloudDev(options?: { port?: number; store?: Store; release?: Release | null }): Promise<CloudDev>;
