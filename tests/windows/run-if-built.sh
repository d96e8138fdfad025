#!/usr/bin/env bash
# Runs one check of the cross-built Windows module for the Linux build's ctest.
# The module and the tools are looked for now, not when the Linux build was
# configured, so the order the two builds ran in does not matter.
#
#   run-if-built.sh imports|wine <Windows build folder> [host test options...]
#
# Exits with 77 (ctest's skip code for these tests) when the folder holds no
# module; a missing tool, with the module there, is a failure.
set -euo pipefail

# Builtins only up to the tool check, so the check works with any PATH.
here="$(cd "${BASH_SOURCE[0]%/*}" && pwd)"
check="$1"
build_dir="$2"
shift 2
skip=77

bundle="$build_dir/Orvex_artefacts/Release/VST3/Orvex.vst3"
host="$build_dir/OrvexWindowsHostTest_artefacts/Release/OrvexWindowsHostTest.exe"

case "$check" in
    imports) tools=(x86_64-w64-mingw32-objdump) ;;
    wine) tools=(wine wineboot wineserver winepath) ;;
    *) echo "unknown check: $check (imports or wine)" >&2; exit 2 ;;
esac

if [ ! -f "$bundle/Contents/x86_64-win/Orvex.vst3" ]; then
    echo "skipped: no Windows module in $build_dir (scripts/build-windows.sh builds it)"
    exit "$skip"
fi

missing=()
for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "the Windows module is built, but these tools are missing: ${missing[*]}" \
         "(scripts/build-windows.sh installs them)" >&2
    exit 1
fi

status=0
case "$check" in
    imports) "$here/check-module-imports.sh" "$(command -v "${tools[0]}")" "$bundle" || status=$? ;;
    wine) "$here/run-wine-tests.sh" "$host" "$bundle" "$@" || status=$? ;;
esac
# A check that fails with the skip code must still read as a failure.
[ "$status" -ne "$skip" ] || status=1
exit "$status"
