import { afterEach, describe, expect, it, vi } from "vitest";
import { createServeTransport, createSseParser, invoke, listen, setTransport } from "./invoke";

type Call = { url: string; init?: RequestInit };

// A fetch that answers from a table and records what it was asked.
function fakeFetch(answer: (call: Call) => Response | Promise<Response>) {
  const calls: Call[] = [];
  const fetcher = (async (url: string, init?: RequestInit) => {
    const call = { url, init };
    calls.push(call);
    return answer(call);
  }) as unknown as typeof fetch;
  return { calls, fetcher };
}

const jsonReply = (status: number, value: unknown) =>
  new Response(JSON.stringify(value), { status, headers: { "Content-Type": "application/json" } });

afterEach(() => setTransport(null));

describe("serve transport", () => {
  it("posts the arguments with the token and resolves with the result", async () => {
    const { calls, fetcher } = fakeFetch(() => jsonReply(200, [{ id: 1 }]));
    const transport = createServeTransport("t0k", fetcher);
    await expect(transport.invoke("list_crawls", { projectId: "p1" })).resolves.toEqual([{ id: 1 }]);
    expect(calls[0].url).toBe("/ipc/list_crawls");
    expect(calls[0].init?.method).toBe("POST");
    expect((calls[0].init?.headers as Record<string, string>)["X-Quillon-Token"]).toBe("t0k");
    expect(calls[0].init?.body).toBe('{"projectId":"p1"}');
  });

  it.each([
    { what: "a core error", status: 400, body: JSON.stringify("Crawl not found"), want: "Crawl not found" },
    {
      what: "a missing key",
      status: 400,
      body: JSON.stringify("invalid args `projectId` for command `list_crawls`: command list_crawls missing required key projectId"),
      want: "invalid args `projectId` for command `list_crawls`: command list_crawls missing required key projectId",
    },
    { what: "a refusal", status: 403, body: JSON.stringify("Forbidden"), want: "Forbidden" },
    { what: "plain text", status: 502, body: "Bad Gateway", want: "Bad Gateway" },
    { what: "a JSON object", status: 500, body: '{"error":"x"}', want: '{"error":"x"}' },
  ])("rejects with the text unchanged on $what", async ({ status, body, want }) => {
    const { fetcher } = fakeFetch(() => new Response(body, { status }));
    await expect(createServeTransport("t", fetcher).invoke("x", {})).rejects.toBe(want);
  });

  it("rejects with the network failure's message", async () => {
    const { fetcher } = fakeFetch(() => Promise.reject(new TypeError("Failed to fetch")));
    await expect(createServeTransport("t", fetcher).invoke("x", {})).rejects.toBe("Failed to fetch");
  });

  it("encodes command names into the path", async () => {
    const { calls, fetcher } = fakeFetch(() => jsonReply(200, null));
    await createServeTransport("t", fetcher).invoke("plugin:opener|open_url", { url: "https://a" });
    expect(calls[0].url).toBe("/ipc/plugin%3Aopener%7Copen_url");
  });

  it("streams events with the token to listeners until they unlisten", async () => {
    let push!: (text: string) => void;
    const body = new ReadableStream<Uint8Array>({
      start(controller) {
        const encoder = new TextEncoder();
        push = (text) => controller.enqueue(encoder.encode(text));
      },
    });
    const { calls, fetcher } = fakeFetch(() => new Response(body, { status: 200 }));
    const transport = createServeTransport("t0k", fetcher);
    const seen: unknown[] = [];
    const stop = await transport.listen("crawl-job-finished", (p) => seen.push(p));
    await vi.waitFor(() => expect(calls).toHaveLength(1));
    expect(calls[0].url).toBe("/events");
    expect((calls[0].init?.headers as Record<string, string>)["X-Quillon-Token"]).toBe("t0k");
    push(': connected\n\nevent: crawl-job-finished\ndata: {"jobId":');
    push('"j1"}\n\nevent: other\ndata: 1\n\n: heartbeat\n\n');
    await vi.waitFor(() => expect(seen).toEqual([{ jobId: "j1" }]));
    stop();
    push('event: crawl-job-finished\ndata: {"jobId":"j2"}\n\n');
    await new Promise((r) => setTimeout(r, 10));
    expect(seen).toEqual([{ jobId: "j1" }]);
  });
});

describe("SSE parser", () => {
  it.each([
    { chunks: ["event: a\ndata: 1\n\n"], want: [["a", "1"]] },
    { chunks: ["event: a\r\ndata: 1\r\n\r\n"], want: [["a", "1"]] },
    { chunks: ["data: x\n", "data: y\n\n"], want: [["message", "x\ny"]] },
    { chunks: [": heartbeat\n\n"], want: [] },
    { chunks: ["event: a\ndata: 1\n"], want: [] },
    { chunks: ["event: a\n\n", "data: 2\n\n"], want: [["message", "2"]] },
  ])("parses $chunks", ({ chunks, want }) => {
    const got: string[][] = [];
    const feed = createSseParser((event, data) => got.push([event, data]));
    chunks.forEach(feed);
    expect(got).toEqual(want);
  });
});

describe("invoke and listen", () => {
  it("go through the window's transport when the shell injected one", async () => {
    const invoked: unknown[] = [];
    const windowLike = {
      __QUILLON_IPC__: {
        invoke: (name: string, args: Record<string, unknown>) => {
          invoked.push([name, args]);
          return Promise.reject("Command x not found");
        },
        listen: () => Promise.resolve(() => undefined),
      },
    };
    vi.stubGlobal("window", windowLike);
    try {
      await expect(invoke("x", { a: 1 })).rejects.toBe("Command x not found");
      await expect(listen("crawl-job-finished", () => undefined)).resolves.toBeTypeOf("function");
      expect(invoked).toEqual([["x", { a: 1 }]]);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
