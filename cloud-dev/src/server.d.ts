import type { Store } from "./store.js";
export const BASE_PATH: string;
export interface CloudDev {
  url: string;
  port: number;
  store: Store;
  close(): Promise<void>;
}
export function startCloudDev(options?: { port?: number; store?: Store }): Promise<CloudDev>;
