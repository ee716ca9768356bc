// Number texts shared by the views.

// A count with thousands separators, as the views show counts: 12,345.
export function formatCount(value: number): string {
  return new Intl.NumberFormat("en-US").format(value);
}
