// The selected project's domain for a view that holds the rank tracker panel; "" until it is
// known, and when it cannot be read.
import { useEffect, useState } from "react";
import { loadSelectedProjectDomain } from "./rankApi";

export function useSelectedProjectDomain(): string {
  const [domain, setDomain] = useState("");
  useEffect(() => {
    let live = true;
    loadSelectedProjectDomain().then(
      (value) => live && setDomain(value),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  return domain;
}
