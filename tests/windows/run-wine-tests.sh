#!/usr/bin/env bash
# Runs the Windows host test under Wine against the cross-built module, in a
# throw-away Wine prefix and home folder so nothing of the user's is touched.
#
#   run-wine-tests.sh <OrvexWindowsHostTest.exe> <Orvex.vst3 bundle> [host test options...]
set -euo pipefail

host="$1"
module="$2"
shift 2

[ -f "$host" ] || { echo "host test not built: $host" >&2; exit 1; }
[ -e "$module" ] || { echo "module not built: $module" >&2; exit 1; }

scratch="$(mktemp -d "${TMPDIR:-/tmp}/orvex-wine.XXXXXX")"
export WINEPREFIX="$scratch/prefix" HOME="$scratch/home"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$HOME"

cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    rm -rf "$scratch"
}
trap cleanup EXIT

# A first start creates the prefix; keep its chatter out of the test log.
wineboot -i >/dev/null 2>&1 || true

status=0
wine "$host" "--module=$(winepath -w "$(realpath "$module")")" "$@" || status=$?
exit "$status"
