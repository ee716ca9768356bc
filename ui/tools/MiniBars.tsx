// A row of small bars, one per value, lit for a truthy value: the last 12 values, or 10 unlit
// bars when there are none.
export function MiniBars({ values, label }: { values: unknown[]; label?: string }) {
  const shown = values.length === 0 ? Array<unknown>(10).fill(0) : values.slice(-12);
  return (
    <span className="mini-bars" role="img" aria-label={label ?? `${shown.filter(Boolean).length} of ${shown.length} lit`}>
      {shown.map((value, i) => (
        <i key={i} className={value ? "on" : undefined} />
      ))}
    </span>
  );
}
