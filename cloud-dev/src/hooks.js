// Test hooks of the stand-in, present only when it is started with them: the next calls of a
// route can be made to fail with a given status and message, and calls are counted per route.
// A route is named by its method and path without the base, as in "GET /serp/search".
export class Hooks {
  constructor() {
    this.counts = new Map();
    this.failures = new Map();
  }

  // The next `times` calls of the route answer `status` with `{ error: message }`.
  failNext(route, status, message, times = 1) {
    this.failures.set(route, { status, message, left: times });
  }

  // How many calls of the route arrived, failed ones included.
  calls(route) {
    return this.counts.get(route) ?? 0;
  }

  reset() {
    this.counts.clear();
    this.failures.clear();
  }

  // Counts the call and answers the failure it is due, if any.
  take(route) {
    this.counts.set(route, this.calls(route) + 1);
    const failure = this.failures.get(route);
    if (!failure) return null;
    failure.left -= 1;
    if (failure.left <= 0) this.failures.delete(route);
    return failure;
  }
}
