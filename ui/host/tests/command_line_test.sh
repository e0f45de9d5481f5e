#!/bin/sh
# What the program answers before it opens a window: --help and --version
# print and end without a display, and without a display it says so in one
# line and fails, instead of the toolkit's abort.
#   command_line_test.sh <halvorine>
set -u
program=$1
fail=0
check() { # <what> <condition>
  if ! eval "$2"; then echo "$1"; fail=1; fi
}
for option in --help -h; do
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" $option 2>&1); code=$?
  check "$option: exit $code" '[ $code -eq 0 ]'
  check "$option: $out" 'echo "$out" | grep -q -- "--version"'
  check "$option: $out" 'echo "$out" | grep -q -- "--verbose"'
done
for option in --version -v; do
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" $option 2>&1); code=$?
  check "$option: exit $code" '[ $code -eq 0 ]'
  check "$option: $out" 'echo "$out" | grep -qE "^Halvorine [0-9]+\.[0-9]+\.[0-9]+"'
done
for display in unset ":999"; do
  if [ "$display" = unset ]; then
    err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" 2>&1 >/dev/null); code=$?
  else
    err=$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=$display "$program" 2>&1 >/dev/null); code=$?
  fi
  check "no display ($display): exit $code" '[ $code -eq 1 ]'
  check "no display ($display): $(echo "$err" | wc -l) lines: $err" '[ "$(echo "$err" | wc -l)" -eq 1 ]'
  check "no display ($display): $err" 'echo "$err" | grep -q "^halvorine: "'
done
exit $fail
