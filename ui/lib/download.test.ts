// @vitest-environment jsdom
// A generated text file: a browser download in a tab, the window's save dialog in the window,
// under the same name either way.
import { afterEach, describe, expect, test, vi } from "vitest";
import { downloadTextFile } from "./download";
import { setTransport } from "./invoke";

function bridge(door: "window" | "serve", reply: () => unknown) {
  const calls: [string, Record<string, unknown>][] = [];
  setTransport({
    door,
    async invoke(name, args) {
      calls.push([name, args]);
      return reply();
    },
    listen: async () => () => undefined,
  });
  return calls;
}

afterEach(() => setTransport(null));

describe("downloadTextFile", () => {
  test("the window's save dialog gets the name unchanged and the text", async () => {
    const calls = bridge("window", () => "/home/u/llms.txt");
    await downloadTextFile("llms.txt", "# Shop\n");
    expect(calls).toEqual([["save_export_file", { fileName: "llms.txt", content: "# Shop\n" }]]);
  });

  test("a cancelled dialog is no failure; a failing save passes the core's message on", async () => {
    bridge("window", () => null);
    await expect(downloadTextFile("README.md", "x")).resolves.toBeUndefined();
    setTransport({ door: "window", invoke: () => Promise.reject("Could not write the file"), listen: async () => () => undefined });
    await expect(downloadTextFile("README.md", "x")).rejects.toBe("Could not write the file");
  });

  test("a browser tab downloads a plain-text blob of that name without a command", async () => {
    const calls = bridge("serve", () => null);
    const blobs: Blob[] = [];
    URL.createObjectURL = vi.fn((blob: Blob) => {
      blobs.push(blob);
      return "blob:test";
    });
    URL.revokeObjectURL = vi.fn();
    const clicked: string[] = [];
    const click = vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push(`${this.download} ${this.href}`);
    });
    await downloadTextFile("pricing.md", "# Pricing\n");
    click.mockRestore();
    expect(calls).toEqual([]);
    expect(clicked).toEqual(["pricing.md blob:test"]);
    expect(blobs[0].type).toBe("text/plain;charset=utf-8");
    const text = await new Promise((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result);
      reader.readAsText(blobs[0]);
    });
    expect(text).toBe("# Pricing\n");
  });
});
