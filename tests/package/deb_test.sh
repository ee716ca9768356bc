#!/usr/bin/env bash
# usage: deb_test.sh QUILLON_EXECUTABLE
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
app_pid=
cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
check() {  # check WHAT ACTUAL EXPECTED
  if [ "$2" != "$3" ]; then
    echo "FAIL $1: got [$2], want [$3]" >&2
    failures=$((failures + 1))
  else
    echo "ok   $1"
  fi
}

deb=$("$root/scripts/package-deb" "$1" "$work/out")
check "package file name" "$(basename "$deb")" "quillon_0.1.0_amd64.deb"

field() { dpkg-deb --field "$deb" "$1"; }
check "package name" "$(field Package)" "quillon"
check "version" "$(field Version)" "0.1.0"
check "architecture" "$(field Architecture)" "amd64"
check "description" "$(field Description | head -1)" "AI-powered SEO intelligence desktop app"
depends=$(field Depends)
for library in libc6 libgtk-3-0 libwebkit2gtk-4.1-0 libsodium23 libcurl4 libsqlite3-0; do
  check "depends on $library" "$(grep -c "\b$library\b" <<<"$depends" || true)" "1"
done

listing=$(dpkg-deb --contents "$deb" | awk '{print $1 " " $6}')
for entry in "-rwxr-xr-x ./usr/bin/quillon" \
  "-rw-r--r-- ./usr/share/applications/quillon.desktop" \
  "-rw-r--r-- ./usr/share/icons/hicolor/32x32/apps/quillon.png" \
  "-rw-r--r-- ./usr/share/icons/hicolor/128x128/apps/quillon.png" \
  "-rw-r--r-- ./usr/share/icons/hicolor/256x256/apps/quillon.png" \
  "-rw-r--r-- ./usr/share/doc/quillon/copyright"; do
  check "holds $entry" "$(grep -cxF -- "$entry" <<<"$listing" || true)" "1"
done
check "files owned by root" "$(dpkg-deb --contents "$deb" | awk '{print $2}' | sort -u)" "root/root"

# Unpacked into a scratch root, the installed program answers and serves.
dpkg-deb -x "$deb" "$work/root"
cmp "$work/root/usr/share/icons/hicolor/32x32/apps/quillon.png" "$root/config/icons/32x32.png"
check "desktop entry runs" "$(sed -n 's/^Exec=//p' "$work/root/usr/share/applications/quillon.desktop")" "quillon"
installed=$work/root/usr/bin/quillon
check "--version" "$("$installed" --version)" "Quillon 0.1.0"

mkdir -p "$work/data"
exec 3< <(env -u DISPLAY -u WAYLAND_DISPLAY QUILLON_DATA_DIR="$work/data" "$installed" --serve --port 0 & echo "pid $!"; wait)
read -r -t 10 _ app_pid <&3
line=
read -r -t 60 line <&3 || true
url=$(sed -n 's|^Quillon serving at \(http://127.0.0.1:[0-9]*/?key=[0-9a-f]\{64\}\)$|\1|p' <<<"$line")
check "serve mode prints its address" "$([ -n "$url" ] && echo yes)" "yes"
if [ -n "$url" ]; then
  page=$(curl -s -c "$work/jar" -b "$work/jar" -L "$url")
  check "serves the page with its token" "$(grep -c 'name="quillon-ipc-token"' <<<"$page" || true)" "1"
  check "opens its database in the fresh data folder" "$([ -f "$work/data/quillon.sqlite3" ] && echo yes)" "yes"
fi
if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
