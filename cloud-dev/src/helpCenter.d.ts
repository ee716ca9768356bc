import type { HelpCenterContent } from "../../ui/frame/helpCenter";
export const HELP_CENTER_CONTENT: HelpCenterContent & { noResultsText: string };
