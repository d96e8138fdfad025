#!/usr/bin/env bash
# Cross-builds the 64-bit Windows VST3 module and its Wine host test with MinGW-w64.
#
#   scripts/build-windows.sh [--no-install] [--deps-only] [--jobs N]
#
# Environment: ORVEX_WIN_BUILD_DIR (default build-win), ORVEX_WIN_DEPS_DIR
# (default build-win-deps), both inside the source tree and ignored by git.
# The static libpng and libjpeg the framework's image loaders need, and the
# static Expat the plug-in reads its stored trees with, are built once from
# Debian's own source packages and kept in the deps folder.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${ORVEX_WIN_BUILD_DIR:-$root/build-win}"
deps_dir="${ORVEX_WIN_DEPS_DIR:-$root/build-win-deps}"
toolchain="$root/cmake/MinGW-w64.cmake"
triple=x86_64-w64-mingw32
jobs="$(nproc)"
install_packages=1
deps_only=0

while [ $# -gt 0 ]; do
    case "$1" in
        --no-install) install_packages=0 ;;
        --deps-only) deps_only=1 ;;
        --jobs) jobs="$2"; shift ;;
        --jobs=*) jobs="${1#--jobs=}" ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
    shift
done

# The posix thread-model compilers only: installing the win32 variant would
# switch the default compiler, and JUCE does not build with it.
packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
          mingw-w64-x86-64-dev mingw-w64-tools libz-mingw-w64-dev wine wine64 dpkg-dev
          cmake ninja-build)

# Each dependency's Debian source package and the machine's binary package of it.
dependencies=(libjpeg-turbo:libjpeg62-turbo libpng1.6:libpng16-16 expat:libexpat1)

log() { printf '== %s\n' "$*"; }

install_missing_packages() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return
    if [ "$install_packages" -eq 0 ] || [ "$(id -u)" -ne 0 ]; then
        echo "missing packages: ${missing[*]} (install them with apt-get as root)" >&2
        exit 1
    fi
    log "installing ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# A private apt configuration whose source entries are the machine's own Debian
# entries turned into deb-src ones, so no mirror is named here and the system's
# apt state is left alone.
write_source_entries() {
    local out="$1"
    : >"$out/sources.list"
    local f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$out/sources.list"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        # Keep only stanzas that carry binary entries and rewrite their type.
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             /(^|\n)Types:[^\n]*deb([ \t]|\n|$)/ {
                 gsub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' \
            "$f" >"$out/sources.list.d/$(basename "$f")"
    done
}

fetch_sources() {
    local apt_dir="$deps_dir/apt"
    rm -rf "$apt_dir"
    mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    write_source_entries "$apt_dir"
    apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list"
                    -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
                    -o "Dir::State::Lists=$apt_dir/lists"
                    -o "Dir::Cache=$apt_dir/cache"
                    -o "APT::Sandbox::User=$(id -un)")
    log "reading the source package lists"
    apt-get "${apt_opts[@]}" update -qq
    rm -rf "$deps_dir/src"
    mkdir -p "$deps_dir/src"
    local dep
    for dep in "${dependencies[@]}"; do fetch_source "${dep%%:*}" "${dep#*:}"; done
}

# Fetches one source package: preferably the version the machine's own binary
# package was built from, else the newest version the archive still serves.
fetch_source() {
    local src_pkg="$1" bin_pkg="$2" installed versions v
    installed="$(dpkg-query -W -f='${source:Version}' "$bin_pkg" 2>/dev/null || true)"
    versions="$(apt-cache "${apt_opts[@]}" showsrc "$src_pkg" | sed -n 's/^Version: //p' | sort -u -r -V)"
    for v in $installed $versions; do
        if (cd "$deps_dir/src" && apt-get "${apt_opts[@]}" source -qq "$src_pkg=$v" >/dev/null 2>&1); then
            log "fetched $src_pkg $v"
            # Not the machine's own version: say so, an older one may lack its security fixes.
            [ -z "$installed" ] || [ "$v" = "$installed" ] ||
                log "note: $bin_pkg here is $installed, whose source is not served"
            printf '%s %s\n' "$src_pkg" "$v" >>"$deps_dir/src/versions"
            return
        fi
        rm -rf "${deps_dir:?}/src/"*"${src_pkg}"*
    done
    echo "could not fetch the source package $src_pkg" >&2
    exit 1
}

source_dir_of() { find "$deps_dir/src" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | sort | tail -n 1; }

# dpkg-source applies a package's Debian patches (the security fixes among them)
# as it unpacks it, and lists them in .pc/applied-patches: make sure all were.
check_patches_applied() {
    local src="$1" patch
    [ -f "$src/debian/patches/series" ] || return 0
    while read -r patch _; do
        case "$patch" in '' | '#'*) continue ;; esac
        if ! grep -qxF "$patch" "$src/.pc/applied-patches" 2>/dev/null; then
            echo "$(basename "$src"): Debian patch $patch was not applied" >&2
            exit 1
        fi
    done <"$src/debian/patches/series"
}

build_dependency() {
    local name="$1" src="$2"
    shift 2
    log "building static $name"
    cmake -S "$src" -B "$deps_dir/work/$name" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$deps_dir/prefix" \
        -Wno-dev "$@" >/dev/null
    cmake --build "$deps_dir/work/$name" -j "$jobs" --target install >/dev/null
}

# The stamp lists each source package and version built; a deps folder built
# before a package joined the list is built again.
deps_complete() {
    local stamp="$1" dep
    [ -f "$stamp" ] || return 1
    for dep in "${dependencies[@]}"; do
        grep -q "^${dep%%:*} " "$stamp" || return 1
    done
}

prepare_dependencies() {
    local stamp="$deps_dir/prefix/.complete"
    if deps_complete "$stamp"; then
        log "Windows dependencies ready ($(paste -s -d, "$stamp" | sed 's/,/, /g'))"
        return
    fi
    [ -f "$stamp" ] && log "Windows dependencies incomplete ($(cat "$stamp")): building them again"
    fetch_sources
    local jpeg_src png_src expat_src src
    jpeg_src="$(source_dir_of libjpeg-turbo)"
    png_src="$(source_dir_of libpng1.6)"
    expat_src="$(source_dir_of expat)"
    [ -n "$jpeg_src" ] && [ -n "$png_src" ] && [ -n "$expat_src" ] ||
        { echo "source packages not unpacked" >&2; exit 1; }
    for src in "$jpeg_src" "$png_src" "$expat_src"; do check_patches_applied "$src"; done
    rm -rf "$deps_dir/prefix" "$deps_dir/work"

    # No nasm: the portable C code paths are enough for decoding a logo.
    build_dependency libjpeg "$jpeg_src" \
        -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
    # The framework compiles its loader with JPEG_INTERNALS, which needs this private header.
    cp "$jpeg_src/jpegint.h" "$deps_dir/prefix/include/"

    build_dependency libpng "$png_src" \
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
        -DZLIB_INCLUDE_DIR="/usr/$triple/include" -DZLIB_LIBRARY="/usr/$triple/lib/libz.a"

    # No DTD support: the reader refuses every document type. It also keeps a
    # backported fix's `#if XML_DTD == 1` building, which the bare `#define XML_DTD`
    # of the CMake-generated expat_config.h would break.
    build_dependency expat "$expat_src/expat" \
        -DEXPAT_SHARED_LIBS=OFF -DEXPAT_DTD=OFF -DEXPAT_BUILD_TOOLS=OFF \
        -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF

    cp "$deps_dir/src/versions" "$stamp"
}

build_module() {
    log "configuring $build_dir"
    cmake -S "$root" -B "$build_dir" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release \
        -DORVEX_WIN_DEPS_PREFIX="$deps_dir/prefix"
    log "building with $jobs jobs"
    cmake --build "$build_dir" -j "$jobs" --target Orvex_VST3 OrvexWindowsHostTest
    log "module: $build_dir/Orvex_artefacts/Release/VST3/Orvex.vst3 (copy the whole folder into C:\\Program Files\\Common Files\\VST3)"
}

install_missing_packages
prepare_dependencies
[ "$deps_only" -eq 1 ] || build_module
