#!/usr/bin/env bash
# Cross-builds the 64-bit Windows configuration (build/win64: the DLL, the
# host and the tests, its dependencies from Debian's source packages), then
# packs build/release/Plenwick_Corrindel.fmu with the libraries of both
# platforms.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

jobs=$(nproc)
source scripts/wine.sh
trap stop_wine EXIT
cmake -S . -B build/win64 -DCMAKE_TOOLCHAIN_FILE=cmake/win64-toolchain.cmake -DCMAKE_BUILD_TYPE=Release
start_wine
# The build runs programs of its own under Wine (the description generator,
# the test listing), and Wine now and then ends one at its start without a
# word: a second run redoes only what failed, and a real error fails again.
if ! cmake --build build/win64 -j"$jobs"; then
  echo "Building the Windows configuration once more."
  cmake --build build/win64 -j"$jobs"
fi
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVUX_WIN64_DIR="$PWD/build/win64"
cmake --build build/release -j"$jobs" --target vux_fmu vux_host
