// The view's own message line under its header, shown while there is a message.
import { AlertTriangle } from "lucide-react";

export function ErrorLine({ message }: { message: string }) {
  if (!message) return null;
  return (
    <div className="crawl-error" role="alert">
      <AlertTriangle size={16} aria-hidden />
      <span>{message}</span>
    </div>
  );
}
