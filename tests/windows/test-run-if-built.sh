#!/usr/bin/env bash
# Checks run-if-built.sh against stand-in build folders and a stand-in objdump:
# skipped without a module, failed when a tool is missing, and the import check's
# verdict passed on (an extra export fails, a check's skip code does not skip).
#
#   test-run-if-built.sh <run-if-built.sh>
set -euo pipefail

runner="$1"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/orvex-runner.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

empty="$scratch/empty"
built="$scratch/built"
no_tools="$scratch/no-tools"
tools="$scratch/tools"
mkdir -p "$empty" "$no_tools" "$tools" "$built/Orvex_artefacts/Release/VST3/Orvex.vst3/Contents/x86_64-win"
: >"$built/Orvex_artefacts/Release/VST3/Orvex.vst3/Contents/x86_64-win/Orvex.vst3"

# Prints the PE tables in $STUB_TABLES, or exits with $STUB_STATUS.
cat >"$tools/x86_64-w64-mingw32-objdump" <<'STUB'
#!/usr/bin/env bash
[ -z "${STUB_STATUS:-}" ] || exit "$STUB_STATUS"
printf '%s\n' "$STUB_TABLES"
STUB
chmod +x "$tools/x86_64-w64-mingw32-objdump"

tables() {
    printf '\tDLL Name: KERNEL32.dll\n\tDLL Name: USER32.dll\n\n[Ordinal/Name Pointer] Table\n'
    local i=0 name
    for name in "$@"; do printf '\t[%4d] %s\n' "$i" "$name"; i=$((i + 1)); done
    printf '\n'
}

failures=0
# expect <exit code> <text the output holds> <command...>
expect() {
    local want="$1" text="$2" got=0 out
    shift 2
    out="$("$@" 2>&1)" || got=$?
    if [ "$got" -ne "$want" ] || ! grep -qF -- "$text" <<<"$out"; then
        printf 'FAILED: %s\n  wanted exit %s and "%s", got exit %s:\n%s\n' "$*" "$want" "$text" "$got" "$out"
        failures=$((failures + 1))
    fi
}

expect 77 "no Windows module in $empty" "$runner" imports "$empty"
expect 77 "no Windows module in $empty" "$runner" wine "$empty"

expect 1 "tools are missing: x86_64-w64-mingw32-objdump" \
    env PATH="$no_tools" "$BASH" "$runner" imports "$built"
expect 1 "tools are missing: wine wineboot wineserver winepath" \
    env PATH="$no_tools" "$BASH" "$runner" wine "$built"

expect 0 "exports: ExitDll GetPluginFactory InitDll " \
    env PATH="$tools:$PATH" STUB_TABLES="$(tables ExitDll GetPluginFactory InitDll)" \
    "$runner" imports "$built"
expect 1 "XML_ParserCreate" \
    env PATH="$tools:$PATH" STUB_TABLES="$(tables ExitDll GetPluginFactory InitDll XML_ParserCreate)" \
    "$runner" imports "$built"
expect 1 "" env PATH="$tools:$PATH" STUB_STATUS=77 "$runner" imports "$built"

[ "$failures" -eq 0 ] && echo "all runner checks passed"
exit "$((failures > 0))"
