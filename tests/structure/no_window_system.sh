#!/usr/bin/env bash
# The launcher's logic and its unit tests link no window system: none of the test programs given
# loads GTK, GDK or WebKit, directly or through another library (ldd lists everything the loader
# would map; the linker drops a library that nothing uses, so this is what the code really
# needs). The launcher itself, which installs the real window and browser, must be seen to
# load them, so a pattern that no longer matches cannot pass the check unnoticed.
#   no_window_system.sh <launcher> <test program>...
set -uo pipefail
window_system='/lib(gtk-3|gdk-3|webkit2gtk-|javascriptcoregtk-)[^ ]*\.so'
launcher=$1
shift
if [[ $# -eq 0 ]]; then
  echo "FAIL: no test program of the launcher's logic given"
  exit 1
fi
failures=0
# ldd's list is read whole first: grep -q at the end of a pipe may leave ldd writing to a closed
# pipe, which pipefail would count as a failure.
launcher_libraries=$(ldd "$launcher")
if ! grep -Eq "$window_system" <<<"$launcher_libraries"; then
  echo "FAIL: $launcher shows no window system library; the check would find none anywhere"
  failures=$((failures + 1))
fi
for program in "$@"; do
  if [[ ! -x $program ]]; then
    echo "FAIL: $program is not built"
    failures=$((failures + 1))
    continue
  fi
  if ! libraries=$(ldd "$program"); then
    echo "FAIL: ldd cannot list what $program loads"
    failures=$((failures + 1))
    continue
  fi
  found=$(grep -E "$window_system" <<<"$libraries")
  if [[ -n $found ]]; then
    echo "FAIL: $program loads a window system:"
    echo "$found"
    failures=$((failures + 1))
  fi
done
[[ $failures -eq 0 ]] && echo "checked $# test programs"
exit $((failures > 0))
