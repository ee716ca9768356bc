#!/usr/bin/env bash
# Starts the local rendering service on 127.0.0.1 (PORT, default 18081; 0 picks a free port and the
# first line of output names it). Installs the service's npm packages first when they are missing.
set -euo pipefail
cd "$(dirname "$0")"
if [ ! -d node_modules ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
exec node src/main.js
