#!/usr/bin/env bash
# Builds the dependencies of the Windows library from Debian's source packages
# of the versions that the Linux build links: CVODE (sundials), the LAPACK and
# BLAS routines behind dgesv_ and dgetrs_ (lapack), and Powell's hybrid method
# (cminpack), all static, into CACHE/prefix. Each is downloaded and built once
# per cache; a tarball enters the cache only whole (it matches the package's
# .dsc), and a cached one that is not is fetched anew once. A package that
# cannot be had ends the script with a message that names it and a non-zero
# status.
#
#   win64_deps.sh CACHE TOOLCHAIN_FILE
set -euo pipefail

cache=$(realpath -m "$1")
toolchain=$(realpath "$2")
prefix="$cache/prefix"
mingw=x86_64-w64-mingw32
jobs=$(nproc)
mkdir -p "$cache/download" "$cache/src" "$cache/stamps" "$prefix/include" "$prefix/lib"

fail() {
  echo "win64 dependencies: $*" >&2
  exit 1
}

# The source package and its Debian version behind the Linux build's package.
source_of() {
  dpkg-query -W -f='${source:Package} ${source:Version}' "$1" 2>/dev/null ||
    fail "the Debian package $1 is not installed (bash scripts/deps.sh installs it)"
}

# A private apt configuration that lists source packages, leaving the
# machine's own untouched.
apt_options=(-o "Dir::Etc::SourceList=$cache/apt/sources.list"
             -o "Dir::Etc::SourceParts=$cache/apt/sources.list.d"
             -o "Dir::State::Lists=$cache/apt/lists")
apt_ready=0
# Fails naming WHAT, the package that needed the lists.
prepare_apt() {
  local what=$1
  [ "$apt_ready" -eq 1 ] && return
  mkdir -p "$cache/apt/sources.list.d" "$cache/apt/lists/partial"
  : > "$cache/apt/sources.list"
  local found=0
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed 's/^Types:.*$/Types: deb-src/' "$f" > "$cache/apt/sources.list.d/$(basename "$f")"
    found=1
  done
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > "$cache/apt/sources.list"
    [ -s "$cache/apt/sources.list" ] && found=1
  fi
  [ "$found" -eq 1 ] || fail "cannot get the source package $what: no Debian archive in /etc/apt"
  apt-get -qq "${apt_options[@]}" update >/dev/null 2>&1 ||
    fail "cannot get the source package $what: the list of Debian's source packages cannot be read"
  apt_ready=1
}

# Whether TARBALL has the size and SHA-256 that DSC lists for it.
matches_dsc() {
  local tarball=$1 dsc=$2 sum size
  read -r sum size <<<"$(awk -v name="$(basename "$tarball")" '
      /^Checksums-Sha256:/ { listed = 1; next }
      /^[^ ]/ || /^$/ { listed = 0 }
      listed && $3 == name { print $1, $2 }' "$dsc")"
  [ -n "$sum" ] && [ "$(stat -c %s "$tarball")" = "$size" ] &&
    [ "$(sha256sum <"$tarball" | cut -d ' ' -f 1)" = "$sum" ]
}

# The original tarball of PACKAGE and UPSTREAM version in the cache, if any.
cached_tarball() {
  ls "$cache/download/${1}_${2}".orig.tar.* 2>/dev/null | head -n 1 || true
}

# Downloads the .dsc and the original tarball of PACKAGE=VERSION into
# CACHE/download/partial, and moves them into the cache only when the tarball
# matches the .dsc: a download cut off half-way leaves nothing that a later
# run would take for the tarball.
download() {
  local package=$1 version=$2 upstream=$3
  local partial="$cache/download/partial"
  prepare_apt "$package $version"
  rm -rf "$partial"
  mkdir -p "$partial"
  # The Debian diff of some packages is missing from the archive; the
  # original tarball is all the build needs.
  (cd "$partial" &&
     apt-get -qq "${apt_options[@]}" source --download-only --dsc-only "$package=$version" \
       >/dev/null 2>&1 &&
     apt-get -qq "${apt_options[@]}" source --download-only --tar-only "$package=$version" \
       >/dev/null 2>&1) ||
    fail "cannot get the source package $package $version"
  local dsc="$partial/${package}_${version#*:}.dsc" tarball
  tarball=$(ls "$partial/${package}_${upstream}".orig.tar.* 2>/dev/null | head -n 1 || true)
  [ -f "$dsc" ] && [ -n "$tarball" ] || fail "cannot get the source package $package $version"
  matches_dsc "$tarball" "$dsc" || fail "cannot get the source package $package $version:" \
    "the downloaded $(basename "$tarball") does not match its .dsc"
  mv "$dsc" "$cache/download/"
  mv "$tarball" "$cache/download/"
  rm -rf "$partial"
}

# Unpacks a tarball afresh into CACHE/src/NAME.
unpack() {
  local tarball=$1 name=$2
  rm -rf "$cache/src/$name"
  mkdir -p "$cache/src/$name"
  tar -xf "$tarball" -C "$cache/src/$name" --strip-components=1
}

# The source of PACKAGE=VERSION, downloaded once per cache, unpacked into
# CACHE/src/PACKAGE; prints that directory. A cached tarball that fails its
# .dsc (where the cache has it) or its unpacking is fetched anew once.
source_tree() {
  local package=$1 version=$2 upstream=${2%-*}
  upstream=${upstream#*:}
  local dsc="$cache/download/${package}_${version#*:}.dsc"
  local tarball fresh=0
  tarball=$(cached_tarball "$package" "$upstream")
  if [ -n "$tarball" ] && [ -f "$dsc" ] && ! matches_dsc "$tarball" "$dsc"; then
    echo "win64 dependencies: $(basename "$tarball") in the cache does not match its .dsc; fetching it anew" >&2
    rm -f "$tarball"
    tarball=""
  fi
  if [ -z "$tarball" ]; then
    download "$package" "$version" "$upstream"
    tarball=$(cached_tarball "$package" "$upstream")
    fresh=1
  fi
  # tar's own complaint only where it ends the build.
  if [ "$fresh" -eq 0 ] && ! unpack "$tarball" "$package" 2>/dev/null; then
    echo "win64 dependencies: $(basename "$tarball") in the cache cannot be unpacked; fetching it anew" >&2
    rm -f "$tarball" "$dsc"
    download "$package" "$version" "$upstream"
    tarball=$(cached_tarball "$package" "$upstream")
    fresh=1
  fi
  if [ "$fresh" -eq 1 ]; then
    unpack "$tarball" "$package" ||
      fail "cannot unpack $(basename "$tarball") of the source package $package $version"
  fi
  echo "$cache/src/$package"
}

# Floating point stays as written, as in our own code.
cflags="-O2 -ffp-contract=off"

build_sundials() {
  local dir=$1
  cmake -S "$dir" -B "$dir/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="$cflags" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_STATIC_LIBS=ON -DBUILD_SHARED_LIBS=OFF \
    -DBUILD_ARKODE=OFF -DBUILD_CVODES=OFF -DBUILD_IDA=OFF -DBUILD_IDAS=OFF -DBUILD_KINSOL=OFF \
    -DBUILD_CVODE=ON -DSUNDIALS_INDEX_SIZE=64 -DEXAMPLES_ENABLE_C=OFF -DEXAMPLES_INSTALL=OFF \
    -DBUILD_TESTING=OFF >"$dir/configure.log" 2>&1 || { cat "$dir/configure.log" >&2; return 1; }
  cmake --build "$dir/build" -j"$jobs" --target sundials_cvode_static >"$dir/build.log" 2>&1 ||
    { cat "$dir/build.log" >&2; return 1; }
  # Headers (the generated configuration among them) and the one archive.
  cp -r "$dir/include/." "$prefix/include/"
  cp -r "$dir/build/include/." "$prefix/include/"
  find "$dir/build" -name libsundials_cvode.a -exec cp {} "$prefix/lib/" \;
  [ -f "$prefix/lib/libsundials_cvode.a" ]
}

# The reference routines that dgesv_ and dgetrs_ reach, and nothing else.
# xerbla is left out on purpose: the library brings its own.
lapack_routines=(SRC/dgesv SRC/dgetrs SRC/dgetrf SRC/dgetrf2 SRC/dlaswp SRC/ilaenv SRC/ieeeck
                 SRC/iparmq INSTALL/dlamch BLAS/SRC/dgemm BLAS/SRC/dtrsm BLAS/SRC/dscal
                 BLAS/SRC/idamax BLAS/SRC/lsame)
build_lapack() {
  local dir=$1 objects=()
  mkdir -p "$dir/obj"
  for r in "${lapack_routines[@]}"; do
    local object="$dir/obj/$(basename "$r").o"
    "$mingw-gfortran-posix" $cflags -frecursive -c "$dir/$r.f" -o "$object" || return 1
    objects+=("$object")
  done
  rm -f "$prefix/lib/liblapack_subset.a"
  "$mingw-ar" rcs "$prefix/lib/liblapack_subset.a" "${objects[@]}"
}

# hybrj with the Euclidean norm and the routines it calls.
cminpack_sources=(hybrj dogleg enorm dpmpar qform qrfac r1mpyq r1updt)
build_cminpack() {
  local dir=$1 objects=()
  mkdir -p "$dir/obj"
  for s in "${cminpack_sources[@]}"; do
    local object="$dir/obj/$s.o"
    "$mingw-gcc-posix" $cflags -DCMINPACK_NO_DLL -I"$dir" -c "$dir/$s.c" -o "$object" || return 1
    objects+=("$object")
  done
  rm -f "$prefix/lib/libcminpack_subset.a"
  "$mingw-ar" rcs "$prefix/lib/libcminpack_subset.a" "${objects[@]}"
  mkdir -p "$prefix/include/cminpack-1"
  cp "$dir/cminpack.h" "$prefix/include/cminpack-1/"
}

# PACKAGE (the source package of DEBIAN_PACKAGE) once per cache and version.
dependency() {
  local debian_package=$1 expected=$2 builder=$3
  local package version
  read -r package version <<<"$(source_of "$debian_package")"
  case "$version" in
    "$expected"*) ;;
    *) fail "the source package $package is at $version, the build expects $expected" ;;
  esac
  local stamp="$cache/stamps/$package-$version"
  [ -f "$stamp" ] && return 0
  echo "Building $package $version for Windows"
  local dir
  dir=$(source_tree "$package" "$version")
  "$builder" "$dir" || fail "cannot build the source package $package $version"
  touch "$stamp"
}

dependency libsundials-dev 6.4.1 build_sundials
dependency liblapack-dev 3.11.0 build_lapack
dependency libcminpack-dev 1.3.6 build_cminpack
