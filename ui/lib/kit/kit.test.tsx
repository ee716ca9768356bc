// @vitest-environment jsdom
// Kit components by role and accessible name.
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, test } from "vitest";
import { ExportDropdown, type ExportFormat } from "./ExportDropdown";
import { selectMenuPlacement } from "./selectPlacement";
import { SelectMenu, type SelectOption } from "./SelectMenu";
import { SmallModal } from "./SmallModal";
import { DataTable, type ServerPagination, type TableColumn } from "./Table";
import { ViewLoader } from "./ViewLoader";

afterEach(cleanup);

describe("selectMenuPlacement", () => {
  const cases = [
    { name: "room below", top: 100, bottom: 140, height: 900, upward: false, maxHeight: 320, top_: 147 },
    { name: "near the bottom with more room above", top: 800, bottom: 840, height: 900, upward: true, maxHeight: 320, bottom_: 107 },
    { name: "little room either way keeps 120", top: 60, bottom: 100, height: 230, upward: false, maxHeight: 120, top_: 107 },
    { name: "less than 180 below but even less above", top: 30, bottom: 70, height: 250, upward: false, maxHeight: 161, top_: 77 },
    { name: "180 below is enough", top: 500, bottom: 540, height: 739, upward: false, maxHeight: 180, top_: 547 },
  ];
  for (const c of cases) {
    test(c.name, () => {
      const placed = selectMenuPlacement({ top: c.top, bottom: c.bottom, left: 10, width: 200 }, c.height, 1440);
      expect([placed.upward, placed.maxHeight, placed.top, placed.bottom]).toEqual([c.upward, c.maxHeight, c.top_, c.bottom_]);
    });
  }

  // The menu's right edge lines up with the trigger's, so a narrow trigger at the window's right
  // edge (the rows-per-page select) keeps its menu on screen.
  const widths = [
    { name: "narrow trigger at the right edge", left: 1350, width: 72, window: 1440, menuLeft: 1202, menuWidth: 220 },
    { name: "wide trigger keeps its width", left: 300, width: 260, window: 1440, menuLeft: 300, menuWidth: 260 },
    { name: "very wide trigger is capped at 360", left: 100, width: 500, window: 1440, menuLeft: 240, menuWidth: 360 },
    { name: "narrow trigger near the left edge stays 16 px inside", left: 20, width: 72, window: 1440, menuLeft: 16, menuWidth: 220 },
    { name: "narrow window caps the width", left: 20, width: 200, window: 240, menuLeft: 16, menuWidth: 208 },
  ];
  for (const c of widths) {
    test(c.name, () => {
      const placed = selectMenuPlacement({ top: 100, bottom: 140, left: c.left, width: c.width }, 900, c.window);
      expect([placed.left, placed.width]).toEqual([c.menuLeft, c.menuWidth]);
    });
  }
});

const kOptions: SelectOption[] = [
  { value: "a", label: "Alpha", description: "first" },
  { value: "b", label: "Beta" },
  { value: "c", label: "Gamma" },
];

function Controlled({ initial = "", options = kOptions }: { initial?: string; options?: SelectOption[] }) {
  const [value, setValue] = useState(initial);
  return <SelectMenu ariaLabel="Letter" value={value} options={options} onChange={setValue} />;
}

describe("SelectMenu", () => {
  const shown = [
    { name: "empty value shows the placeholder", value: "", text: "Select an option" },
    { name: "known value shows its label", value: "b", text: "Beta" },
    { name: "unknown value shows itself", value: "zeta", text: "zeta" },
  ];
  for (const c of shown) {
    test(c.name, () => {
      render(<Controlled initial={c.value} />);
      expect(screen.getByRole("button", { name: "Letter" }).textContent).toBe(c.text);
    });
  }

  test("keys move the highlight, clamp to the list and select", () => {
    render(<Controlled initial="a" />);
    const trigger = screen.getByRole("button", { name: "Letter" });
    fireEvent.keyDown(trigger, { key: "ArrowDown" });
    expect(trigger.getAttribute("aria-expanded")).toBe("true");
    for (let i = 0; i < 5; i++) fireEvent.keyDown(trigger, { key: "ArrowDown" });
    fireEvent.keyDown(trigger, { key: "ArrowUp" });
    fireEvent.keyDown(trigger, { key: "Enter" });
    expect(trigger.textContent).toBe("Beta");
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  test("the open list marks the selected option; a press outside closes it", () => {
    render(<Controlled initial="c" />);
    fireEvent.click(screen.getByRole("button", { name: "Letter" }));
    const options = screen.getAllByRole("option");
    expect(options.map((o) => o.getAttribute("aria-selected"))).toEqual(["false", "false", "true"]);
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  test("an empty list shows the empty message; Escape closes", () => {
    render(<Controlled options={[]} />);
    const trigger = screen.getByRole("button", { name: "Letter" });
    fireEvent.keyDown(trigger, { key: " " });
    expect(screen.getByRole("listbox").textContent).toBe("No options available");
    fireEvent.keyDown(trigger, { key: "Escape" });
    expect(screen.queryByRole("listbox")).toBeNull();
  });
});

describe("ExportDropdown", () => {
  test("lists the formats in order and reports the choice", () => {
    const chosen: ExportFormat[] = [];
    render(<ExportDropdown onExport={(f) => chosen.push(f)} />);
    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    expect(screen.getAllByRole("menuitem").map((m) => m.textContent)).toEqual(["CSV", "XLS", "JSON", "HTML"]);
    fireEvent.click(screen.getByRole("menuitem", { name: "JSON" }));
    expect(chosen).toEqual(["json"]);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  test("compact form keeps the label as tooltip only", () => {
    render(<ExportDropdown onExport={() => undefined} compact label="Export rows" />);
    const button = screen.getByRole("button", { name: "Export rows" });
    expect([button.title, button.textContent]).toEqual(["Export rows", ""]);
  });
});

describe("SmallModal and ViewLoader", () => {
  test("a press on the backdrop or the close button closes the modal, one inside does not", () => {
    let closed = 0;
    render(
      <SmallModal title="Rename" onClose={() => closed++}>
        <input aria-label="Name" />
      </SmallModal>,
    );
    fireEvent.mouseDown(screen.getByLabelText("Name"));
    expect(closed).toBe(0);
    fireEvent.mouseDown(screen.getByRole("dialog", { name: "Rename" }).parentElement!);
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(closed).toBe(2);
  });

  test("the loader names the view and is busy", () => {
    render(<ViewLoader viewName="Reports" />);
    const status = screen.getByRole("status");
    expect([status.textContent, status.getAttribute("aria-busy")]).toEqual([
      "Opening ReportsPreparing the workspace and loading project data…",
      "true",
    ]);
  });
});

interface Item {
  name: string;
  rank: number;
}
const kItemColumns: TableColumn<Item>[] = [
  { id: "name", label: "Name", render: (item) => item.name },
  { id: "rank", label: "Rank", render: (item) => String(item.rank), sortValue: (item) => item.rank },
];
const items = (count: number): Item[] =>
  Array.from({ length: count }, (_, i) => ({ name: `row ${i + 1}`, rank: count - i }));

function footer() {
  return {
    range: document.querySelector(".app-table__range")?.textContent,
    pages: document.querySelector(".app-table__pages")?.textContent,
    previous: (screen.getByRole("button", { name: "Previous page" }) as HTMLButtonElement).disabled,
    next: (screen.getByRole("button", { name: "Next page" }) as HTMLButtonElement).disabled,
  };
}
const bodyNames = () => screen.getAllByRole("row").slice(1).map((row) => row.firstElementChild?.textContent);

describe("DataTable", () => {
  const footers = [
    { name: "no rows", count: 0, range: "0 items", pages: "1 / 1", previous: true, next: true },
    { name: "one page", count: 7, range: "1–7 of 7", pages: "1 / 1", previous: true, next: true },
    { name: "three pages", count: 25, range: "1–10 of 25", pages: "1 / 3", previous: true, next: false },
  ];
  for (const c of footers) {
    test(`footer with ${c.name}`, () => {
      render(<DataTable rows={items(c.count)} columns={kItemColumns} rowKey={(item) => item.name} searchableText={(item) => item.name} />);
      expect(footer()).toEqual({ range: c.range, pages: c.pages, previous: c.previous, next: c.next });
    });
  }

  test("a search returns to page 1; header clicks sort ascending, descending, ascending", () => {
    render(<DataTable rows={items(25)} columns={kItemColumns} rowKey={(item) => item.name} searchableText={(item) => item.name} />);
    fireEvent.click(screen.getByRole("button", { name: "Next page" }));
    expect(footer().range).toBe("11–20 of 25");
    fireEvent.change(screen.getByLabelText("Search table"), { target: { value: "  ROW 2 " } });
    expect([footer().range, bodyNames()[0]]).toEqual(["1–7 of 7", "row 2"]);
    const header = () => screen.getByRole("button", { name: /^Sort by Rank/ });
    const orders: [string, string][] = [
      ["Sort by Rank, currently ascending", "row 25"],
      ["Sort by Rank, currently descending", "row 2"],
      ["Sort by Rank, currently ascending", "row 25"],
    ];
    for (const [label, first] of orders) {
      fireEvent.click(header());
      expect([header().getAttribute("aria-label"), bodyNames()[0]]).toEqual([label, first]);
    }
  });

  test("server paging shows the rows as given and reports page, size, sort and search", () => {
    const reports: unknown[][] = [];
    const paging: ServerPagination = {
      page: 2,
      pageSize: 10,
      total: 45,
      onChange: (page, size) => reports.push(["page", page, size]),
      onSortChange: (id, direction) => reports.push(["sort", id, direction]),
      onQueryChange: (text) => reports.push(["search", text]),
    };
    render(<DataTable rows={items(3)} columns={kItemColumns} rowKey={(item) => item.name} serverPagination={paging} />);
    expect([footer().range, bodyNames()]).toEqual(["11–20 of 45", ["row 1", "row 2", "row 3"]]);
    fireEvent.click(screen.getByRole("button", { name: "Next page" }));
    fireEvent.click(screen.getByRole("button", { name: "Rows per page" }));
    fireEvent.click(screen.getByRole("option", { name: "20" }));
    fireEvent.click(screen.getByRole("button", { name: "Sort by Rank" }));
    fireEvent.change(screen.getByLabelText("Search table"), { target: { value: "x" } });
    expect(reports).toEqual([["page", 3, 10], ["page", 1, 20], ["sort", "rank", "asc"], ["search", "x"]]);
  });
});
