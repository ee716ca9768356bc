// One user action at a time for a part of the view: busy while it runs, and its failure text,
// which that part shows next to the control that caused it.
import { useCallback, useState } from "react";
import { messageOf } from "../lib/loadable";

export function useAction() {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const run = useCallback(async (work: () => Promise<unknown>) => {
    setBusy(true);
    setError("");
    try {
      await work();
    } catch (failure) {
      setError(messageOf(failure));
    } finally {
      setBusy(false);
    }
  }, []);
  return { busy, error, setError, run };
}

// An action whose success is told in a notice: the work answers the notice's text. A new action
// clears the last notice and failure.
export function useNoticeAction() {
  const action = useAction();
  const [notice, setNotice] = useState("");
  const { run } = action;
  const runWithNotice = useCallback(
    (work: () => Promise<string>) =>
      run(async () => {
        setNotice("");
        setNotice(await work());
      }),
    [run],
  );
  return { busy: action.busy, error: action.error, notice, run: runWithNotice };
}
