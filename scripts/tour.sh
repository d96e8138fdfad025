#!/usr/bin/env bash
# Starts the built Standalone app on a virtual display, holds a key of its on-screen
# keyboard down and keeps a screenshot of the window while the note is held.
# Usage: scripts/tour.sh [app] [output.png]    (needs xdotool besides what screenshot.sh needs)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
command -v xdotool >/dev/null || { echo "missing xdotool" >&2; exit 1; }

# The keyboard fills the bottom 72 pixels of the 750 x 773 editor, under the window's own
# title bar; this point lies low on a white key, below the black keys. The press is held
# while the shot is taken.
export SCREENSHOT_ACTION='
    xdotool mousemove --window "$window" 232 790
    sleep 0.3
    xdotool mousedown 1
    sleep 1.5'
exec "$root/scripts/screenshot.sh" "$@"
