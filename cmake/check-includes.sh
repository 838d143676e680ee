#!/usr/bin/env bash
# The one direction of dependencies: a source file may include headers of its own folder and of
# folders listed BEFORE its own in ORDER below; nothing else. `res` (the compiled-in resources)
# stands beside the system: only the launcher and the application read it, and it reads nothing
# but the platform. libcurl's headers belong to platform/http alone. Tests, tools and benchmarks
# sit above everything and are not checked.
#
#   cmake/check-includes.sh <source root>
# Prints each include against the direction as "file:line: ..." and exits 1 if there is any.
# The build runs it first (target qm_check_includes), so a wrong include fails the build.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

ORDER=(
  platform/text platform/env platform/file platform/version platform/crypto platform/library
  platform/process platform/crash platform/http platform/steam
  platform/ui platform/ui/fake platform/ui/gtk platform/ui/win32
  platform/browser platform/browser/fake platform/browser/webkit platform/browser/win32
  platform/htmldialog
  util update launcher app
)
CHECKED_TOPS="platform util update launcher app res"

# Everything is decided in one awk pass over every checked file.
present=()
for top in $CHECKED_TOPS; do [[ -d $top ]] && present+=("$top"); done
[[ ${#present[@]} -gt 0 ]] || exit 0
find "${present[@]}" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z |
  xargs -0 awk -v order="${ORDER[*]}" -v tops="$CHECKED_TOPS" '
    BEGIN {
      n = split(order, list, " ")
      for (i = 1; i <= n; i++) rank[list[i]] = i
      split(tops, t, " ")
      for (i in t) top[t[i]] = 1
      bad = 0
    }
    # The listed folder a path belongs to: the longest listed prefix of its folder.
    function folder_of(path,    d) {
      d = path
      sub(/\/[^\/]*$/, "", d)
      while (d != "") {
        if (d in rank || d == "res") return d
        if (d !~ /\//) return "?" d
        sub(/\/[^\/]*$/, "", d)
      }
      return ""
    }
    FNR == 1 { from = folder_of(FILENAME) }
    # One way to the network: libcurl belongs to the internet seam, so a test double stands in
    # for every transfer.
    /^[ \t]*#[ \t]*include[ \t]*<curl\// {
      if (from != "platform/http") {
        printf "%s:%d: %s: only platform/http reaches libcurl (the internet seam)\n", FILENAME, FNR, $0
        bad = 1
      }
      next
    }
    /^[ \t]*#[ \t]*include[ \t]*"/ {
      inc = $0
      sub(/^[^"]*"/, "", inc)
      sub(/".*$/, "", inc)
      first = inc
      sub(/\/.*$/, "", first)
      if (inc !~ /\// || !(first in top)) next   # generated headers, system and test headers
      to = folder_of(inc)
      why = ""
      if (from ~ /^\?/) why = "folder " substr(from, 2) " is not in the order of cmake/check-includes.sh"
      else if (to ~ /^\?/ || to == "") why = "folder of " inc " is not in the order of cmake/check-includes.sh"
      else if (to == from) next
      else if (to == "res") {
        if (from != "launcher" && from != "app") why = from " may not read res/ (only launcher/ and app/ do)"
      } else if (from == "res") {
        if (to !~ /^platform\//) why = "res/ reads nothing but platform/"
      } else if (rank[to] > rank[from]) why = from " may not include " to ", which comes after it in the order (app -> launcher -> update -> util -> platform)"
      if (why != "") {
        printf "%s:%d: #include \"%s\": %s\n", FILENAME, FNR, inc, why
        bad = 1
      }
    }
    END { exit bad }
  ' || exit 1
