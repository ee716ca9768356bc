// The page-wide notice raised through the cloud client's notice event. A success notice goes
// after 5 seconds; others stay until dismissed or replaced.
import { useCallback, useEffect, useState } from "react";
import { NOTICE_EVENT, type Notice, type NoticeEventDetail } from "../lib/cloud";

export function useNotice(successMs = 5000): [Notice | null, () => void] {
  const [notice, setNotice] = useState<Notice | null>(null);
  useEffect(() => {
    const onNotice = (event: Event) => {
      const detail = (event as CustomEvent<NoticeEventDetail>).detail;
      if (!detail || "clear" in detail) setNotice(null);
      else if (detail.message) setNotice({ message: detail.message, level: detail.level ?? "info", action: detail.action });
    };
    window.addEventListener(NOTICE_EVENT, onNotice);
    return () => window.removeEventListener(NOTICE_EVENT, onNotice);
  }, []);
  useEffect(() => {
    if (notice?.level !== "success") return;
    const timer = setTimeout(() => setNotice((current) => (current === notice ? null : current)), successMs);
    return () => clearTimeout(timer);
  }, [notice, successMs]);
  const dismiss = useCallback(() => setNotice(null), []);
  return [notice, dismiss];
}
