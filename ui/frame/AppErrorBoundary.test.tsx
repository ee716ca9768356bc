// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, expect, test, vi } from "vitest";
import { AppErrorBoundary } from "./AppErrorBoundary";

afterEach(cleanup);

function Broken({ error }: { error: unknown }): never {
  throw error;
}

const cases: [string, unknown, string][] = [
  ["an Error shows its message", new Error("row renderer failed"), "row renderer failed"],
  ["a thrown text shows the fallback", "oops", "Unknown rendering error"],
];
for (const [name, error, details] of cases) {
  test(name, () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => undefined);
    let reloads = 0;
    render(
      <AppErrorBoundary reload={() => reloads++}>
        <Broken error={error} />
      </AppErrorBoundary>,
    );
    const card = screen.getByRole("alert");
    expect(screen.getByRole("heading", { name: "This view could not be displayed" })).toBeTruthy();
    expect(card.querySelector("pre")?.textContent).toBe(details);
    expect(log.mock.calls.some((call) => call[0] === "Application view failed" && call[1] === error)).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Reload application" }));
    expect(reloads).toBe(1);
    log.mockRestore();
  });
}
