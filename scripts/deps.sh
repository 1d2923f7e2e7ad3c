#!/usr/bin/env bash
# Installs the build and test dependencies from Debian's packages, and only
# those that are missing.
set -euo pipefail

packages=(cmake g++ make pkg-config libgtest-dev libbenchmark-dev libsundials-dev
          libcminpack-dev liblapack-dev libblas-dev libxml2-utils zip unzip valgrind)
# The 64-bit Windows build: the MinGW-w64 cross compilers (posix threads),
# Wine to run its programs, GoogleTest's sources to cross-build, and what
# apt needs to fetch Debian's source packages of the dependencies.
packages+=(g++-mingw-w64-x86-64-posix gfortran-mingw-w64-x86-64-posix wine64 googletest
           dpkg-dev xz-utils)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
