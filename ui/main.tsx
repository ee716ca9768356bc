import { StrictMode, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { invoke } from "./lib/invoke";
import "./assets/style.css";

// A placeholder page until the application frame is drawn: it shows whether the core answers.
function App() {
  const [status, setStatus] = useState("Connecting to the core…");
  useEffect(() => {
    invoke<unknown>("load_selected_project", {}).then(
      () => setStatus("Connected"),
      (message: unknown) => setStatus(String(message)),
    );
  }, []);
  return (
    <main className="App">
      <h1 className="App__title">Quillon</h1>
      <p className="App__status" role="status">
        {status}
      </p>
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
