#!/usr/bin/env bash
# Builds the FMU and our host, then runs the model's default experiment
# through the host, writing the results to results/default_experiment.csv.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

jobs=$(nproc)
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j"$jobs" --target vux_fmu vux_host

mkdir -p results
build/release/tools/vux_host build/release/Plenwick_Corrindel.fmu --csv results/default_experiment.csv
