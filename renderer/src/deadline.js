import { HttpError } from "./httpError.js";

// Runs `work` but settles no later than `deadline` (epoch milliseconds): past it the returned
// promise fails with a 504 carrying `message`, while `work` is left to be cut by its caller
// (closing the browser context ends whatever it was still waiting for).
export async function withDeadline(deadline, message, work) {
  let timer;
  const expired = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new HttpError(504, message)), Math.max(0, deadline - Date.now()));
  });
  try {
    return await Promise.race([work(), expired]);
  } finally {
    clearTimeout(timer);
  }
}

// Milliseconds left until the deadline, at least 1 so that library timeouts never mean "none".
export function remainingMs(deadline) {
  return Math.max(1, deadline - Date.now());
}

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
