// Offering generated text as a file: in a browser tab (serve mode) a download of the browser, in
// the application window the window's save dialog, where the user picks the place.
import { inBrowserTab, invoke } from "./invoke";

// Follows a link to `href` as a download of `name`.
export function clickDownload(href: string, name: string): void {
  const link = document.createElement("a");
  link.href = href;
  link.download = name;
  link.style.display = "none";
  document.body.append(link);
  link.click();
  link.remove();
}

// Hands the bytes to the browser as a download of `name`.
export function downloadInBrowser(name: string, content: string, mimeType: string): void {
  const url = URL.createObjectURL(new Blob([content], { type: mimeType }));
  clickDownload(url, name);
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

// The file keeps its name. Resolves once the browser has the download or the dialog has closed
// (a cancelled dialog saves nothing); a failing save rejects with the core's message.
export async function downloadTextFile(fileName: string, text: string): Promise<void> {
  if (inBrowserTab()) {
    downloadInBrowser(fileName, text, "text/plain;charset=utf-8");
    return;
  }
  await invoke<string | null>("save_export_file", { fileName, content: text });
}
