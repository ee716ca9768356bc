// A project's saved rows of one kind: read when the project is set, and again on demand (after a
// save or a delete), as loading, the rows, or the failure's text.
import { useCallback, useEffect, useState } from "react";
import { messageOf, type Loadable } from "../lib/loadable";

export function useProjectRows<T>(
  projectId: string,
  list: (projectId: string) => Promise<T[]>,
): [Loadable<T[]>, () => Promise<void>] {
  const [state, setState] = useState<Loadable<T[]>>({ status: "loading" });
  const reload = useCallback(
    () =>
      list(projectId).then(
        (rows) => setState({ status: "ready", value: rows }),
        (error) => setState({ status: "failed", message: messageOf(error) }),
      ),
    [projectId, list],
  );
  useEffect(() => {
    setState({ status: "loading" });
    void reload();
  }, [reload]);
  return [state, reload];
}
