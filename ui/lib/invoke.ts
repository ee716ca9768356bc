// The bridge to the core. Views call `invoke` and `listen` and never learn which door they are
// behind: the desktop window (the shell's injected `__QUILLON_IPC__` object over a script message
// handler) or a browser tab in serve mode (fetch with the page's per-launch token).
// A failed command rejects with the core's message text, unchanged.

export type Unlisten = () => void;
export type EventHandler = (payload: unknown) => void;

export interface Transport {
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: EventHandler): Promise<Unlisten>;
  // "serve" for a browser tab, which has no native dialogs; absent means the desktop window.
  door?: "window" | "serve";
}

declare global {
  interface Window {
    __QUILLON_IPC__?: Transport;
  }
}

let transport: Transport | null = null;

// Replaces the transport; tests hand in a fake, null restores the automatic choice.
export function setTransport(next: Transport | null): void {
  transport = next;
}

function currentTransport(): Transport {
  if (!transport) {
    transport =
      typeof window !== "undefined" && window.__QUILLON_IPC__
        ? window.__QUILLON_IPC__
        : createServeTransport(readToken(), fetch.bind(globalThis));
  }
  return transport;
}

export function invoke<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return currentTransport().invoke(name, args) as Promise<T>;
}

export function listen(event: string, handler: EventHandler): Promise<Unlisten> {
  return currentTransport().listen(event, handler);
}

// Whether the page runs in a browser tab (serve mode), where the shell's dialogs are not available.
export function inBrowserTab(): boolean {
  return currentTransport().door === "serve";
}

function readToken(): string {
  const meta = document.querySelector('meta[name="quillon-ipc-token"]');
  return meta?.getAttribute("content") ?? "";
}

type Fetch = typeof fetch;

// Serve mode: POST /ipc/<name> answers 200 with the JSON result or 4xx with the error text as a
// JSON string. Events come from one shared GET /events stream; EventSource cannot send the token
// header, so the stream is read through fetch and parsed here.
export function createServeTransport(token: string, fetcher: Fetch, retryMs = 1000): Transport {
  const handlers = new Map<string, Set<EventHandler>>();
  let streaming = false;

  const headers = { "X-Quillon-Token": token };

  async function invokeOverHttp(name: string, args: Record<string, unknown>): Promise<unknown> {
    let response: Response;
    try {
      response = await fetcher(`/ipc/${encodeURIComponent(name)}`, {
        method: "POST",
        headers: { ...headers, "Content-Type": "application/json" },
        body: JSON.stringify(args ?? {}),
      });
    } catch (error) {
      throw error instanceof Error ? error.message : String(error);
    }
    const text = await response.text();
    let value: unknown = text;
    try {
      value = JSON.parse(text);
    } catch {
      // A reply that is not JSON (a proxy's or the shell's plain text) is passed on as text.
    }
    if (!response.ok) throw typeof value === "string" ? value : text;
    return value;
  }

  function deliver(event: string, data: string): void {
    const set = handlers.get(event);
    if (!set) return;
    let payload: unknown = data;
    try {
      payload = JSON.parse(data);
    } catch {
      // Not JSON: hand over the raw text.
    }
    for (const handler of [...set]) handler(payload);
  }

  async function readStream(): Promise<void> {
    const response = await fetcher("/events", { headers });
    if (!response.ok || !response.body) throw new Error(`event stream ${response.status}`);
    const reader = response.body.getReader();
    const decoder = new TextDecoder();
    const parser = createSseParser(deliver);
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return;
      parser(decoder.decode(value, { stream: true }));
    }
  }

  function ensureStream(): void {
    if (streaming) return;
    streaming = true;
    const loop = (): void => {
      readStream()
        .catch(() => undefined)
        .then(() => {
          if (handlers.size === 0) {
            streaming = false;
            return;
          }
          setTimeout(loop, retryMs);
        });
    };
    loop();
  }

  return {
    door: "serve",
    invoke: invokeOverHttp,
    listen(event, handler) {
      let set = handlers.get(event);
      if (!set) handlers.set(event, (set = new Set()));
      set.add(handler);
      ensureStream();
      return Promise.resolve(() => {
        const current = handlers.get(event);
        current?.delete(handler);
        if (current && current.size === 0) handlers.delete(event);
      });
    },
  };
}

// Feeds Server-Sent Events text in arbitrary chunks; calls `deliver` once per complete event.
// Comment lines (the heartbeat) are skipped.
export function createSseParser(deliver: (event: string, data: string) => void) {
  let buffer = "";
  let event = "message";
  let data: string[] = [];
  return (chunk: string): void => {
    buffer += chunk;
    let newline: number;
    while ((newline = buffer.indexOf("\n")) >= 0) {
      const line = buffer.slice(0, newline).replace(/\r$/, "");
      buffer = buffer.slice(newline + 1);
      if (line === "") {
        if (data.length > 0) deliver(event, data.join("\n"));
        event = "message";
        data = [];
      } else if (line.startsWith(":")) {
        continue;
      } else {
        const colon = line.indexOf(":");
        const field = colon < 0 ? line : line.slice(0, colon);
        const value = colon < 0 ? "" : line.slice(colon + 1).replace(/^ /, "");
        if (field === "event") event = value;
        else if (field === "data") data.push(value);
      }
    }
  };
}
