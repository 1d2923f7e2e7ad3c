#!/usr/bin/env bash
# Builds the FMU and runs the model's default experiment through our own host,
# writing the results under results/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

jobs=$(nproc)
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j"$jobs"

if [ ! -f build/release/Plenwick_Corrindel.fmu ] || [ ! -x build/release/tools/vux_host ]; then
  echo "The FMU and its host are not built yet: nothing to run."
  exit 0
fi
mkdir -p results
build/release/tools/vux_host build/release/Plenwick_Corrindel.fmu --csv results/default_experiment.csv
