#!/usr/bin/env bash
# Checks the Windows module's PE tables: it exports exactly the three VST3 entry
# points and imports only Windows system DLLs (no MinGW runtime, no zlib/libpng DLL).
#
#   check-module-imports.sh <x86_64-w64-mingw32-objdump> <Orvex.vst3 bundle or DLL>
set -euo pipefail

objdump="$1"
module="$2"
[ -d "$module" ] && module="$module/Contents/x86_64-win/$(basename "$module")"
[ -f "$module" ] || { echo "module not built: $module" >&2; exit 1; }

tables="$("$objdump" -p "$module")"

# The name table follows the "[Ordinal/Name Pointer] Table" heading.
exports="$(printf '%s\n' "$tables" |
    sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*\([^[:space:]]*\)$/\1/p' | sort | tr '\n' ' ')"
imports="$(printf '%s\n' "$tables" | sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' | sort -f)"

status=0
if [ "$exports" != "ExitDll GetPluginFactory InitDll " ]; then
    echo "exports are '$exports', expected exactly ExitDll GetPluginFactory InitDll" >&2
    status=1
fi

# DLLs every Windows installation has; the framework loads the graphics ones
# (Direct2D, DirectWrite) itself at run time.
system_dlls='^(advapi32|bcrypt|comctl32|comdlg32|crypt32|d2d1|d3d11|dwmapi|dwrite|dxgi|gdi32|gdiplus|imm32|kernel32|msvcrt|ntdll|ole32|oleaut32|opengl32|rpcrt4|setupapi|shell32|shlwapi|ucrtbase|user32|uxtheme|version|wininet|winmm|ws2_32|wsock32|api-ms-win-[a-z0-9-]+)\.dll$'
while IFS= read -r dll; do
    [ -n "$dll" ] || continue
    if ! printf '%s\n' "$dll" | tr '[:upper:]' '[:lower:]' | grep -Eq "$system_dlls"; then
        echo "imports a DLL that is not a Windows system DLL: $dll" >&2
        status=1
    fi
done <<<"$imports"

[ -n "$imports" ] || { echo "no imports found: not a PE module?" >&2; status=1; }
[ "$status" -eq 0 ] && echo "exports: $exports; imports: $(echo $imports)"
exit "$status"
