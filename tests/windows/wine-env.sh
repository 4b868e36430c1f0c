# Sourced with the prefix's directory: sets up Wine for a test run in it.
# A 64-bit prefix of its own, quiet, and without the .NET and HTML engines
# that Wine would otherwise offer to download when it makes the prefix.
export WINEPREFIX=$1
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
