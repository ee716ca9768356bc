// Mounted beside the shell while a user is signed in: a tick at mount and every 60 seconds, for
// the project selected at that tick. It takes no properties and draws nothing.
import { useEffect } from "react";
import { createBackgroundScheduler, kSchedulerTickMs } from "./backgroundScheduler";

export function BackgroundScheduler() {
  useEffect(() => {
    const scheduler = createBackgroundScheduler();
    void scheduler.tick();
    const timer = setInterval(() => void scheduler.tick(), kSchedulerTickMs);
    return () => {
      scheduler.stop();
      clearInterval(timer);
    };
  }, []);
  return null;
}
