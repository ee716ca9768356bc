// The settings of the Performance view's background runs, as stored in the browser.
export const kUrlLimitKey = "seo-lighthouse-url-limit";
export const kRotationDaysKey = "seo-lighthouse-rotation-days";
export const customUrlsKey = (projectId: string) => `seo-lighthouse-custom-urls:${projectId}`;

export const kUrlLimits = [5, 10, 25, 50, 100];
export const kRotationDays = [1, 3, 7, 14, 30];
const kMaxCustomUrls = 100;

function storedNumber(storage: Storage, key: string, fallback: number, min: number, max: number): number {
  const text = storage.getItem(key);
  const value = text === null ? NaN : Number(text);
  if (!Number.isFinite(value)) return fallback;
  return Math.min(max, Math.max(min, value));
}

export const readUrlLimit = (storage: Storage = localStorage) => storedNumber(storage, kUrlLimitKey, 5, 5, 100);
export const readRotationDays = (storage: Storage = localStorage) => storedNumber(storage, kRotationDaysKey, 3, 1, 30);

// The valid, unique http(s) URLs of the user's list (split at line breaks and commas), at most 100.
export function customUrlList(text: string): string[] {
  const urls: string[] = [];
  for (const part of text.split(/[\r\n,]+/)) {
    const candidate = part.trim();
    if (candidate === "" || urls.includes(candidate)) continue;
    let url: URL;
    try {
      url = new URL(candidate);
    } catch {
      continue;
    }
    if (url.protocol !== "http:" && url.protocol !== "https:") continue;
    urls.push(candidate);
    if (urls.length === kMaxCustomUrls) break;
  }
  return urls;
}

export const selectionSummary = (pages: number, limit: number) => `${pages}/${limit} URLs selected`;
export const estimateText = (pages: number) => `~${Math.max(2, Math.ceil(0.7 * pages))} minutes`;
