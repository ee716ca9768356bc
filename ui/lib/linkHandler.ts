// Outward links open in the system's default handler, not in the application's page: a primary
// click, without Meta or Alt and not already handled by the page, on a link with an address and
// either the target "_blank" or Ctrl or Shift held, whose scheme is http, https, mailto or tel, is
// cancelled and its URL handed to `open` (the shell's open-URL command, whose scope decides what
// opens). The desktop window's shell injects the same handler; a browser tab installs this one.
export function installLinkHandler(target: Window, open: (url: string) => Promise<unknown>): () => void {
  const onClick = (event: MouseEvent) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = event.composedPath().find((node): node is HTMLAnchorElement => node instanceof HTMLAnchorElement);
    if (!anchor || !anchor.href) return;
    if (anchor.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    let url: URL;
    try {
      url = new URL(anchor.href);
    } catch {
      return;
    }
    if (!["http:", "https:", "mailto:", "tel:"].includes(url.protocol)) return;
    event.preventDefault();
    open(url.href).catch(() => undefined);
  };
  target.addEventListener("click", onClick);
  return () => target.removeEventListener("click", onClick);
}
