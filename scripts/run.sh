#!/usr/bin/env bash
# Builds the program and starts it on the simulated board.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run
cmake --preset default
cmake --build --preset default --target Kelm_Test pci_kelm_sim -j"$(nproc)"

export KELM_DRIVER="$PWD/build/lib/libpci_kelm_sim.so"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "No display: starting the program on a virtual X server (xvfb-run)." >&2
    exec xvfb-run -a -s "-screen 0 1280x900x24" build/bin/Kelm_Test "$@"
fi
exec build/bin/Kelm_Test "$@"
