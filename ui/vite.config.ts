import { defineConfig } from "vite";

// The build output is embedded into the executable; the index page must hold no inline script
// or style, so module preloading (an inline polyfill) is off.
export default defineConfig({
  publicDir: false,
  esbuild: { jsx: "automatic" },
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    cssCodeSplit: false,
  },
  test: {
    root: ".",
    include: ["**/*.test.ts", "**/*.test.tsx"],
    exclude: ["node_modules/**", "dist/**"],
    environment: "node",
    // View tests render whole views; on a machine busy with builds one can take several seconds.
    testTimeout: 30_000,
  },
});
