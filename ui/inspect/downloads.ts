// Saving a built document as a file through a link the browser follows: a browser tab saves it
// with its own download, the desktop window asks where with its save dialog.

import { clickDownload } from "../lib/download";

export function downloadDataUrl(name: string, dataUrl: string): void {
  clickDownload(dataUrl, name);
}

export function downloadBlob(name: string, text: string, type = "text/plain"): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  clickDownload(url, name);
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}
