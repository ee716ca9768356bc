// @vitest-environment jsdom
// The update button against a fake bridge that plays the shell's updater and process service.
import { act, cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { setTransport, type EventHandler } from "../lib/invoke";
import { UpdateButton } from "./UpdateButton";
import { checkForUpdate, formatVersionLabel } from "./updater";

configure({ asyncUtilTimeout: 5000 });

interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (reason: unknown) => void;
}
function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

const offer = { rid: 7, currentVersion: "0.1.0", version: "v0.2.0", date: "", body: "" };
let calls: [string, Record<string, unknown>][];
let checks: Deferred<unknown>[];
let install: Deferred<unknown>;
let progress: EventHandler | null;

beforeEach(() => {
  calls = [];
  checks = [];
  install = deferred();
  progress = null;
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  setTransport({
    invoke(name, args) {
      calls.push([name, args]);
      if (name === "plugin:updater|check") {
        const check = deferred<unknown>();
        checks.push(check);
        return check.promise;
      }
      if (name === "plugin:updater|download_and_install") return install.promise;
      if (name === "plugin:process|restart") return new Promise(() => undefined);
      return Promise.reject(`Command ${name} not found`);
    },
    async listen(event, handler) {
      if (event === "quillon-update-progress") progress = handler;
      return () => {
        if (progress === handler) progress = null;
      };
    },
  });
});
afterEach(async () => {
  cleanup();
  // A check left pending would be shared with the next test.
  for (const check of checks) check.resolve(null);
  await Promise.resolve();
  setTransport(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const button = () => screen.getByRole("button");
const names = () => calls.map(([name]) => name);

describe("UpdateButton", () => {
  test("an offered update downloads with a rising percentage, then the application restarts", async () => {
    render(<UpdateButton />);
    expect(button()).toHaveProperty("disabled", true);
    expect(button().textContent).toBe("Checking…");
    expect(calls).toEqual([["plugin:updater|check", { timeout: 10000 }]]);
    await act(async () => checks[0].resolve(offer));
    expect(button().textContent).toBe("Update to v.0.2.0");
    expect(button().title).toBe("Download and install Quillon v.0.2.0");
    expect(button()).toHaveProperty("disabled", false);

    fireEvent.click(button());
    await waitFor(() => expect(progress).not.toBeNull());
    expect(button().textContent).toBe("Updating …");
    expect(button()).toHaveProperty("disabled", true);
    expect(calls[1]).toEqual(["plugin:updater|download_and_install", { rid: 7 }]);
    const send = (event: string, data: unknown) => act(() => progress!({ rid: 7, event, data }));
    await send("Started", { contentLength: 1000 });
    await send("Progress", { chunkLength: 250 });
    expect(button().textContent).toBe("Updating 25%");
    // Another update's events are not this one's.
    await act(() => progress!({ rid: 8, event: "Progress", data: { chunkLength: 500 } }));
    await send("Progress", { chunkLength: 500 });
    expect(button().textContent).toBe("Updating 75%");
    await send("Progress", { chunkLength: 900 });
    expect(button().textContent).toBe("Updating 100%");
    await send("Finished", {});
    await act(async () => install.resolve(null));
    expect(button().textContent).toBe("Restarting…");
    expect(button()).toHaveProperty("disabled", true);
    expect(names()).toEqual(["plugin:updater|check", "plugin:updater|download_and_install", "plugin:process|restart"]);
  });

  test("without an update it reads Up to date, and a click checks again", async () => {
    render(<UpdateButton />);
    await act(async () => checks[0].resolve(null));
    expect(button().textContent).toBe("Up to date");
    expect(button().title).toBe("Check for application updates");
    fireEvent.click(button());
    expect(button().textContent).toBe("Checking…");
    await act(async () => checks[1].resolve(offer));
    expect(button().textContent).toBe("Update to v.0.2.0");
  });

  test("a failed check or install shows Unavailable for 4 seconds, and the update is forgotten", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    render(<UpdateButton />);
    await act(async () => checks[0].reject("update check failed: Couldn't connect to server"));
    expect(button().textContent).toBe("Unavailable");
    expect(button().title).toBe("The update service is temporarily unavailable");
    expect(button()).toHaveProperty("disabled", true);
    expect(console.warn).toHaveBeenCalledWith("Update check unavailable", "update check failed: Couldn't connect to server");
    await act(async () => vi.advanceTimersByTime(3900));
    expect(button().textContent).toBe("Unavailable");
    await act(async () => vi.advanceTimersByTime(200));
    expect(button().textContent).toBe("Check updates");

    fireEvent.click(button());
    await act(async () => checks[1].resolve(offer));
    fireEvent.click(button());
    await waitFor(() => expect(progress).not.toBeNull());
    await act(async () => install.reject("The update was not installed: the update's signature does not match its contents"));
    expect(button().textContent).toBe("Unavailable");
    expect(progress).toBeNull();
    await act(async () => vi.advanceTimersByTime(4100));
    expect(button().textContent).toBe("Check updates");
    fireEvent.click(button());
    expect(names().at(-1)).toBe("plugin:updater|check");
  });

  test("callers share one pending check and a settled one is forgotten", async () => {
    const first = checkForUpdate();
    expect(checkForUpdate()).toBe(first);
    checks[0].resolve(null);
    await first;
    void checkForUpdate();
    expect(checks).toHaveLength(2);
  });

  test("the version label drops a leading v or v.", () => {
    const cases: [string, string][] = [
      ["0.2.0", "v.0.2.0"],
      ["v0.2.0", "v.0.2.0"],
      ["v.0.2.0", "v.0.2.0"],
      ["1.0.0-beta.1", "v.1.0.0-beta.1"],
    ];
    for (const [version, label] of cases) expect(formatVersionLabel(version)).toBe(label);
  });
});
