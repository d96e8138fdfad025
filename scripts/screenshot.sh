#!/usr/bin/env bash
# Takes a screenshot of the Standalone app's window under a virtual X display.
# Usage: scripts/screenshot.sh [app] [output.png]
# SCREENSHOT_ACTION, when set, is a shell command run on the display once the window is
# up and before the kept shot (it may use $window, the window's X id).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
app="${1:-$root/build/Orvex_artefacts/Release/Standalone/Orvex}"
out="${2:-$root/docs/editor.png}"
wait_seconds="${SCREENSHOT_TIMEOUT:-30}"

if [[ ! -x "$app" ]]; then
    echo "no Standalone app at $app (build it first)" >&2
    exit 1
fi
for tool in xvfb-run import; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
mkdir -p "$(dirname "$out")"
out="$(cd "$(dirname "$out")" && pwd)/$(basename "$out")"

# Everything that needs the display runs inside xvfb-run; the app gets a private HOME
# so it neither reads nor writes the user's settings and presets.
# The whole run is bounded, whatever hangs.
timeout --kill-after=10 $((wait_seconds + 60)) xvfb-run -a -s "-screen 0 1280x1024x24" \
    bash -s "$app" "$out" "$wait_seconds" "${SCREENSHOT_ACTION:-}" <<'INNER'
set -euo pipefail
app="$1"; out="$2"; wait_seconds="$3"; action="$4"
home="$(mktemp -d)"
pid=""
cleanup() {
    if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null || true
        sleep 1
        kill -9 "$pid" 2>/dev/null || true
    fi
    rm -rf "$home"
}
trap cleanup EXIT

HOME="$home" "$app" >/dev/null 2>&1 &
pid=$!

# import fails until a window of that name exists.
found=""
for ((i = 0; i < wait_seconds * 4; ++i)); do
    kill -0 "$pid" 2>/dev/null || { echo "the app exited before showing its window" >&2; exit 1; }
    if timeout 10 import -window Orvex "$out.tmp.png" 2>/dev/null; then
        found=1
        break
    fi
    sleep 0.25
done
rm -f "$out.tmp.png"
if [[ -z "$found" ]]; then
    echo "no Orvex window after ${wait_seconds}s" >&2
    exit 1
fi

# Let the editor paint a few frames before the shot that is kept.
sleep 2
if [[ -n "$action" ]]; then
    window="$(xdotool search --name '^Orvex$' | head -n 1)"
    export window
    timeout 20 bash -c "$action"
fi
timeout 10 import -window Orvex "$out"
echo "wrote $out"
INNER
