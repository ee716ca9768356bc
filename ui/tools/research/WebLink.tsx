// A page address shown as a link that opens in a new window without referrer when it is http(s),
// and as plain text otherwise.
import type { ReactNode } from "react";
import { webLinkOrNull } from "./opportunityTable";

export function WebLink({ url, children }: { url: string; children?: ReactNode }) {
  const link = webLinkOrNull(url);
  return link ? (
    <a href={link} target="_blank" rel="noreferrer noopener">
      {children ?? url}
    </a>
  ) : (
    <span>{children ?? url}</span>
  );
}
