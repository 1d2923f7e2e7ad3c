# Sourced by the scripts that run programs of the win64 build under Wine.
# Wine's server for the build's Windows tree is kept running while those
# programs start side by side (one that is shutting down after its lingering
# time turns newcomers away), and stopped at the end so that nothing outlives
# the script.
wine_prefix="$PWD/build/win64/wine"

start_wine() {
  if [ -d "$wine_prefix" ]; then WINEPREFIX="$wine_prefix" /usr/lib/wine/wineserver -p; fi
}

stop_wine() {
  if [ -d "$wine_prefix" ]; then
    WINEPREFIX="$wine_prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
  fi
}
