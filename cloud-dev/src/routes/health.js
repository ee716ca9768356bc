// The service's liveness check; no sign-in needed.
export function healthRoutes() {
  return [["GET", /^\/health$/, () => ({ status: "ok" })]];
}
