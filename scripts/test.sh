#!/usr/bin/env bash
# Runs every test through ctest, with a virtual display for the tests that open windows.
set -euo pipefail
cd "$(dirname "$0")/../build"
exec xvfb-run -a ctest --output-on-failure --parallel "$(nproc)" "$@"
