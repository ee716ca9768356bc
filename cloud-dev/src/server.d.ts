import type { Store } from "./store.js";
export const BASE_PATH: string;
export interface CloudDev {
  url: string;
  port: number;
  store: Store;
  hooks: Hooks | null;
  sampleWeb: SampleWeb | null;
  setRelease(release: Release | null): void;
  close(): Promise<void>;
}
export interface Release {
  manifest: unknown;
  files?: Record<string, Uint8Array>;
}
export interface Hooks {
  failNext(route: string, status: number, message: string, times?: number): void;
  calls(route: string): number;
  reset(): void;
}
export interface SampleWeb {
  port: number;
  shopOrigin: string;
  shopAddress: string;
  close(): Promise<unknown>;
}
export function startCloudDev(options?: {
  port?: number;
  store?: Store;
  release?: Release | null;
  hooks?: boolean;
  sampleWeb?: number | boolean | null;
}): Promise<CloudDev>;
export function routeTable(): [string, RegExp][];
