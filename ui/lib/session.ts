// The sign-in state kept in the web view's local storage: the bearer token (its presence means
// a user is signed in) and whether the service asks for a password change.

export const kTokenKey = "quillon-token";
export const kPasswordChangeKey = "quillon-password-change-required";

export function getSessionToken(): string {
  return localStorage.getItem(kTokenKey) ?? "";
}

export function storeSessionToken(token: string): void {
  localStorage.setItem(kTokenKey, token);
}

export function storePasswordChangeRequired(required: boolean): void {
  localStorage.setItem(kPasswordChangeKey, required ? "true" : "false");
}

export function passwordChangeRequired(): boolean {
  return localStorage.getItem(kPasswordChangeKey) === "true";
}

export function forgetPasswordChangeRequired(): void {
  localStorage.removeItem(kPasswordChangeKey);
}

// Ends the session locally: both keys go.
export function clearSession(): void {
  localStorage.removeItem(kTokenKey);
  localStorage.removeItem(kPasswordChangeKey);
}
