#!/usr/bin/env bash
# Packages the Windows builds for the bench PC and checks the packages:
# dist/Kelm_Test-<version>-win64.zip (from build-windows/) and -win32.zip (from
# build-windows-x86/). Build both presets first.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -P scripts/package/package-windows.cmake
cmake -P scripts/package/check-windows-packages.cmake
