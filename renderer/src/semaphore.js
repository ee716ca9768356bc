import { HttpError } from "./httpError.js";

// Bounds how many jobs of one kind run at once. Callers wait in arrival order, at most
// `maxWaiting` of them and never past their own deadline.
export class Semaphore {
  #limit;
  #maxWaiting;
  #running;
  #waiting;

  constructor(limit, maxWaiting) {
    this.#limit = limit;
    this.#maxWaiting = maxWaiting;
    this.#running = 0;
    this.#waiting = [];
  }

  // Resolves to a release function once a slot is free; fails with 503 when the queue is full
  // or the deadline (epoch milliseconds) passes first.
  acquire(deadline) {
    if (this.#running < this.#limit) {
      this.#running++;
      return Promise.resolve(this.#releaser());
    }
    if (this.#waiting.length >= this.#maxWaiting) {
      return Promise.reject(new HttpError(503, "Renderer is busy, try again later"));
    }
    return new Promise((resolve, reject) => {
      const waiter = { resolve, timer: null };
      waiter.timer = setTimeout(() => {
        this.#waiting.splice(this.#waiting.indexOf(waiter), 1);
        reject(new HttpError(503, "Renderer is busy, try again later"));
      }, Math.max(0, deadline - Date.now()));
      this.#waiting.push(waiter);
    });
  }

  #releaser() {
    let released = false;
    return () => {
      if (released) return;
      released = true;
      const next = this.#waiting.shift();
      if (next) {
        clearTimeout(next.timer);
        next.resolve(this.#releaser());
      } else {
        this.#running--;
      }
    };
  }
}
