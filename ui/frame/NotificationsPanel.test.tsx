// @vitest-environment jsdom
// The bell and its panel with a fake service (fetch), a fake bridge (the shell's opener) and fake
// interval timers.
import { act, cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { setCloudBaseUrl } from "../lib/cloud";
import { setTransport, type Transport } from "../lib/invoke";
import { badgeText, bellLabel, type AppNotification } from "./notifications";
import { kNotificationsPollMs, NotificationsPanel } from "./NotificationsPanel";

configure({ asyncUtilTimeout: 5000 });

const base = "http://cloud.test/api/quillon";
let list: AppNotification[] = [];
let notFound = false;
let requests: string[] = [];
let opened: unknown[] = [];
const realFetch = globalThis.fetch;

const bridge: Transport = {
  async invoke(name, args) {
    if (name === "plugin:opener|open_url") {
      opened.push(args.url);
      return null;
    }
    throw `Command ${name} not found`;
  },
  listen: async () => () => undefined,
};

function serve(method: string, path: string): Response {
  if (method === "GET" && path === "/notifications") {
    return notFound ? Response.json({ error: "Not found" }, { status: 404 }) : Response.json(list);
  }
  if (method === "POST" && path === "/notifications/read-all") return Response.json({ ok: true });
  if (method === "POST" && /^\/notifications\/[^/]+\/read$/.test(path)) return Response.json({ ok: true });
  if (method === "DELETE") return new Response(null, { status: 204 });
  return Response.json({ error: "no route" }, { status: 404 });
}

beforeAll(() => {
  setTransport(bridge);
  setCloudBaseUrl(base);
  globalThis.fetch = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const method = init?.method ?? "GET";
    const path = String(input).slice(base.length);
    requests.push(`${method} ${path}`);
    return serve(method, path);
  }) as typeof fetch;
});
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
  list = [];
  notFound = false;
  requests = [];
  opened = [];
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});
afterAll(() => {
  setTransport(null);
  globalThis.fetch = realFetch;
});

const unread = (id: number, extra: Partial<AppNotification> = {}): AppNotification => ({
  id: `n${id}`,
  title: `Note ${id}`,
  message: `Message ${id}`,
  kind: "info",
  createdAt: "2026-12-15T10:00:00Z",
  readAt: "",
  ...extra,
});

describe("the bell", () => {
  test("100 unread show 99+ on the badge and the full count in the panel", async () => {
    list = Array.from({ length: 100 }, (_, i) => unread(i));
    const { container } = render(<NotificationsPanel onNavigate={() => undefined} />);
    const bell = await screen.findByRole("button", { name: "Notifications, 100 unread" });
    expect(bell.textContent).toBe("99+");
    expect(bell.className).toContain("has-unread");
    fireEvent.click(bell);
    const panel = screen.getByRole("region", { name: "Notifications panel" });
    expect(within(panel).getByText("100 unread")).toBeTruthy();
    expect(bell.getAttribute("aria-expanded")).toBe("true");
    expect(container.querySelectorAll(".notifications__item.unread")).toHaveLength(100);
  });

  test("after a 404 neither the 30-second timer nor focus sends a request", async () => {
    notFound = true;
    render(<NotificationsPanel onNavigate={() => undefined} />);
    await waitFor(() => expect(requests).toEqual(["GET /notifications"]));
    await act(async () => {
      vi.advanceTimersByTime(kNotificationsPollMs * 3);
      window.dispatchEvent(new Event("focus"));
    });
    fireEvent.click(screen.getByRole("button", { name: "Notifications" }));
    expect(await screen.findByText("No notifications")).toBeTruthy();
    expect(requests).toEqual(["GET /notifications"]);
  });

  test("without a 404 the timer and focus load again", async () => {
    render(<NotificationsPanel onNavigate={() => undefined} />);
    await waitFor(() => expect(requests).toHaveLength(1));
    list = [unread(1)];
    await act(async () => {
      vi.advanceTimersByTime(kNotificationsPollMs);
    });
    await screen.findByRole("button", { name: "Notifications, 1 unread" });
    await act(async () => {
      window.dispatchEvent(new Event("focus"));
    });
    await waitFor(() => expect(requests).toHaveLength(3));
  });
});

describe("the panel", () => {
  test("an app: link switches the view and closes the panel; an already read one sends no read", async () => {
    list = [unread(1, { actionUrl: "app:Reports" }), unread(2, { readAt: "2026-12-15T11:00:00Z", actionUrl: "https://quillon.example/a" })];
    const onNavigate = vi.fn();
    render(<NotificationsPanel onNavigate={onNavigate} />);
    fireEvent.click(await screen.findByRole("button", { name: "Notifications, 1 unread" }));
    fireEvent.click(await screen.findByRole("button", { name: /^Note 1/ }));
    await waitFor(() => expect(onNavigate).toHaveBeenCalledWith("Reports"));
    expect(requests).toContain("POST /notifications/n1/read");
    expect(screen.queryByRole("region", { name: "Notifications panel" })).toBeNull();
    expect(screen.getByRole("button", { name: "Notifications" })).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Notifications" }));
    fireEvent.click(await screen.findByRole("button", { name: /^Note 2/ }));
    await waitFor(() => expect(opened).toEqual(["https://quillon.example/a"]));
    expect(requests.filter((r) => r.includes("/n2/read"))).toEqual([]);
    expect(screen.getByRole("region", { name: "Notifications panel" })).toBeTruthy();
  });

  test("mark all, delete one and clear all change the list after the service confirms", async () => {
    list = [unread(1), unread(2), unread(3, { readAt: "2026-12-01T00:00:00Z" })];
    render(<NotificationsPanel onNavigate={() => undefined} />);
    fireEvent.click(await screen.findByRole("button", { name: "Notifications, 2 unread" }));
    const panel = screen.getByRole("region", { name: "Notifications panel" });
    fireEvent.click(within(panel).getByRole("button", { name: "Mark all as read" }));
    await within(panel).findByText("You're all caught up");
    expect((within(panel).getByRole("button", { name: "Mark all as read" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(within(panel).getByRole("button", { name: "Delete Note 2" }));
    await waitFor(() => expect(within(panel).queryByText("Note 2")).toBeNull());
    expect(requests).toContain("DELETE /notifications/n2");
    fireEvent.click(within(panel).getByRole("button", { name: "Clear all" }));
    await within(panel).findByText("New updates and messages will appear here.");
  });

  test("a press outside closes the panel, one inside an open drop-down menu does not", async () => {
    render(
      <>
        <NotificationsPanel onNavigate={() => undefined} />
        <div className="select-menu-portal">
          <button type="button">Option</button>
        </div>
        <p>Elsewhere</p>
      </>,
    );
    fireEvent.click(await screen.findByRole("button", { name: "Notifications" }));
    fireEvent.mouseDown(screen.getByRole("button", { name: "Option" }));
    expect(screen.getByRole("region", { name: "Notifications panel" })).toBeTruthy();
    fireEvent.mouseDown(screen.getByText("Elsewhere"));
    expect(screen.queryByRole("region", { name: "Notifications panel" })).toBeNull();
  });

  test("labels and badge texts", () => {
    expect([badgeText(1), badgeText(99), badgeText(100)]).toEqual(["1", "99", "99+"]);
    expect([bellLabel(0), bellLabel(3)]).toEqual(["Notifications", "Notifications, 3 unread"]);
  });
});
