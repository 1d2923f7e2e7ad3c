# Sourced by the scripts that run programs of the win64 build under Wine.
# Wine's server for the build's Windows tree and its system processes are
# started once, before those programs: the system processes keep the
# standard streams of the program that started them, and a test whose output
# pipe they held would never end for CTest. The server is kept running while
# the programs start side by side and stopped at the end, so that nothing
# outlives the script.
wine_prefix="$PWD/build/win64/wine"

start_wine() {
  if [ -d "$wine_prefix" ]; then
    WINEPREFIX="$wine_prefix" /usr/lib/wine/wineserver -p
    WINEPREFIX="$wine_prefix" WINEDEBUG=-all /usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1
  fi
}

stop_wine() {
  if [ -d "$wine_prefix" ]; then
    WINEPREFIX="$wine_prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
  fi
}
