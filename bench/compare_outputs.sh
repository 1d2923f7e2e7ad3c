#!/usr/bin/env bash
# Shows that a change leaves everything observable as it was: runs the
# default experiment through the host with the FMU of this tree and with the
# FMU of a reference revision, and compares the results byte for byte.
#
#   bash bench/compare_outputs.sh [REVISION [BUILD]]
#
# REVISION (default: where this branch left main, the merge base of HEAD and
# main) is exported with git archive and built under build/compare/, once per
# commit; BUILD (default build/release) is this tree's Release build, brought
# up to date first. Runs: co-simulation with CVODE (the .fmu's own settings
# file), co-simulation with explicit Euler (the unpacked FMU with a settings
# file naming "euler"; with the default step and with a step of 5 s) and
# model exchange (--me). Each is compared on its CSV, its summary and its
# exit status, and once more with --log on everything the host and the FMU
# print; the wall time and the host's unpacking directory are masked, as
# they change from run to run. Exits 1 when anything differs.
set -euo pipefail
cd "$(dirname "$0")/.."

revision=${1:-$(git merge-base HEAD main)}
build=${2:-build/release}
commit=$(git rev-parse --verify "${revision}^{commit}")
work=build/compare
reference=$work/build-$commit
jobs=6

if [ ! -x "$reference/tools/vux_host" ] || [ ! -f "$reference/Plenwick_Corrindel.fmu" ]; then
  echo "building $revision ($commit) in $reference"
  source=$work/source-$commit
  rm -rf "$source"
  mkdir -p "$source"
  git archive "$commit" | tar -x -C "$source"
  cmake -S "$source" -B "$reference" -DCMAKE_BUILD_TYPE=Release -DVUX_TESTS=OFF >/dev/null
  cmake --build "$reference" -j"$jobs" --target vux_fmu vux_host >/dev/null
fi
cmake --build "$build" -j"$jobs" --target vux_fmu vux_host >/dev/null

# Masks what differs between two runs of the same program.
mask() {
  sed -E -e 's|/tmp/vux_host-[A-Za-z0-9]+|<unpacked>|g' \
         -e 's|[0-9]+\.[0-9]+ s wall time|<seconds> s wall time|'
}

# run NAME BUILD OUT FMU [HOST OPTIONS...]: one run without and one with
# --log, into OUT/NAME.*. The host names the CSV file in its summary, so
# both sides write it to the same place first.
run() {
  local name=$1 host=$2/tools/vux_host out=$3 fmu=$4
  shift 4
  local status=0
  "$host" "$fmu" --csv "$runs/results.csv" "$@" >"$out/$name.stdout" 2>"$out/$name.stderr" ||
    status=$?
  echo "$status" >"$out/$name.status"
  mv "$runs/results.csv" "$out/$name.csv"
  status=0
  "$host" "$fmu" --log "$@" >"$out/$name.log.stdout" 2>"$out/$name.log.stderr" || status=$?
  echo "$status" >"$out/$name.log.status"
  local file
  for file in "$out/$name".stdout "$out/$name".stderr "$out/$name".log.stdout \
              "$out/$name".log.stderr; do
    mask <"$file" >"$file.masked"
    mv "$file.masked" "$file"
  done
}

# Both FMUs run from the same paths, so that the paths in the messages agree.
runs=$work/runs
euler=$work/euler-fmu
rm -rf "$runs"
for side in reference current; do
  case $side in
    reference) tree=$reference ;;
    current) tree=$build ;;
  esac
  out=$runs/$side
  mkdir -p "$out"
  rm -rf "$euler"
  cp -r "$tree/fmu" "$euler"
  printf '{\n  "s" : "euler"\n}\n' >"$euler/resources/Plenwick_Corrindel_flags.json"

  run cvode "$tree" "$out" "$tree/Plenwick_Corrindel.fmu"
  run euler "$tree" "$out" "$euler"
  # Euler is unstable with the default step and stops with an error; a
  # stable step runs the whole experiment.
  run euler-step5 "$tree" "$out" "$euler" --step 5
  run me "$tree" "$out" "$tree/Plenwick_Corrindel.fmu" --me
done
rm -rf "$euler"

differences=0
for file in $(cd "$runs/reference" && ls); do
  if cmp -s "$runs/reference/$file" "$runs/current/$file"; then
    printf '%-24s same (%s lines)\n' "$file" "$(wc -l <"$runs/current/$file")"
  else
    printf '%-24s DIFFERS\n' "$file"
    differences=$((differences + 1))
  fi
done
if [ "$differences" -ne 0 ]; then
  echo "$differences outputs differ from $revision ($commit); both sides are in $runs"
  exit 1
fi
echo "every output is the same as with $revision ($commit)"
