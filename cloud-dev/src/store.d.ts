export interface Account {
  email: string;
  password: string;
  name: string;
}
export const DEMO_ACCOUNT: Account;
export const TEMPORARY_ACCOUNT: Account;
export const FIRST_RUN_ACCOUNT: Account;
export function passwordProblem(password: unknown): string;
export class Store {
  constructor();
  failSettingsRead: boolean;
  ga4ReplyShape: "accountSummaries" | "properties";
  // Set by tests and the development run: POST /schedules answers 503; demo data is seeded.
  failScheduleCreate?: boolean;
  demoData?: boolean;
}
