// The live fetch of one URL: started on opening and whenever the URL changes. A new fetch keeps
// the previous result and error text until it settles; an answer after closing is dropped.
import { useEffect, useState } from "react";
import { inspectUrlHtml, type HtmlInspection } from "./api";

export interface InspectionState {
  result: HtmlInspection | null;
  loading: boolean;
  error: string;
}

export function useHtmlInspection(url: string): InspectionState {
  const [state, setState] = useState<InspectionState>({ result: null, loading: true, error: "" });
  useEffect(() => {
    let live = true;
    setState((current) => ({ ...current, loading: true }));
    inspectUrlHtml(url).then(
      (result) => live && setState((current) => ({ ...current, result, loading: false })),
      (error: unknown) =>
        live &&
        setState((current) => ({
          ...current,
          error: error instanceof Error ? error.message : String(error),
          loading: false,
        })),
    );
    return () => {
      live = false;
    };
  }, [url]);
  return state;
}
