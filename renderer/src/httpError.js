// A failure that becomes one HTTP reply: the status and the plain-text message sent as the body.
export class HttpError extends Error {
  constructor(status, message) {
    super(message);
    this.name = "HttpError";
    this.status = status;
  }
}
