// Accessibility findings that need a browser: they read Chromium's accessibility tree after the
// page's scripts ran, so controls that scripts added or labelled are judged as a person meets them.
// (Document-level checks such as the html lang, the viewport, image alt texts and link names are
// made by the core on the HTML itself.)

const kFormFieldRoles = new Set([
  "textbox", "searchbox", "combobox", "listbox", "checkbox", "radio", "spinbutton", "slider", "switch",
]);

function countNameless(node, roles, counts) {
  const name = typeof node.name === "string" ? node.name.trim() : "";
  if (name === "") {
    if (node.role === "button") counts.buttons++;
    else if (roles.has(node.role)) counts.fields++;
  }
  for (const child of node.children ?? []) countNameless(child, roles, counts);
}

// Issue texts in the page's order of checks; none when the tree cannot be read.
export async function accessibilityIssues(page) {
  let tree = null;
  try {
    tree = await page.accessibility.snapshot({ interestingOnly: true });
  } catch {
    return [];
  }
  if (!tree) return [];
  const counts = { buttons: 0, fields: 0 };
  countNameless(tree, kFormFieldRoles, counts);
  const issues = [];
  if (counts.buttons > 0) issues.push(`${counts.buttons} buttons have no accessible name`);
  if (counts.fields > 0) issues.push(`${counts.fields} form fields have no label`);
  return issues;
}
