import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppErrorBoundary } from "./frame/AppErrorBoundary";
import { AppRoot } from "./frame/AppRoot";
import { inBrowserTab, invoke } from "./lib/invoke";
import { installLinkHandler } from "./lib/linkHandler";
import "./assets/style.css";

document.addEventListener("contextmenu", (event) => event.preventDefault());
// The desktop window's shell brings its own link handler; a browser tab needs this one.
if (inBrowserTab()) installLinkHandler(window, (url) => invoke("plugin:opener|open_url", { url }));

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <AppErrorBoundary>
      <AppRoot />
    </AppErrorBoundary>
  </StrictMode>,
);
