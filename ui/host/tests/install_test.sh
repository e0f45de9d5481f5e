#!/bin/sh
# The application's install rules: the program, its desktop entry and icons,
# and the microphone's package where the program's installer looks for it
# (../share/halvorine/ from the program's folder).
#   install_test.sh <build folder>
set -eu
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" --component application >/dev/null
fail=0
for file in bin/halvorine share/applications/app.halvorine.Halvorine.desktop \
            share/icons/hicolor/48x48/apps/halvorine.png share/icons/hicolor/256x256/apps/halvorine.png \
            bin/../share/halvorine/Halvorine-Microphone.deb; do
  [ -s "$prefix/$file" ] || { echo "not installed: $file"; fail=1; }
done
grep -qx 'Exec=halvorine' "$prefix/share/applications/app.halvorine.Halvorine.desktop" || { echo "desktop entry: Exec"; fail=1; }
grep -qx 'Icon=halvorine' "$prefix/share/applications/app.halvorine.Halvorine.desktop" || { echo "desktop entry: Icon"; fail=1; }
# Nothing of the application goes into the microphone's own package.
cmake --install "$1" --prefix "$prefix/microphone" --component microphone >/dev/null
[ ! -e "$prefix/microphone/bin/halvorine" ] || { echo "the program is in the microphone's component"; fail=1; }
exit $fail
