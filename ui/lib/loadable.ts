// What a data hook returns: still loading, the value, or the message of the failure.
export type Loadable<T> = { status: "loading" } | { status: "ready"; value: T } | { status: "failed"; message: string };

export function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : String(error);
}
