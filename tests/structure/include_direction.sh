#!/usr/bin/env bash
# Each case builds a tiny source tree with one include and runs the check over it: an include
# along the direction passes, one against it fails naming the file and line. (The real tree is
# checked by every build.)
set -uo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# case <expect pass|fail> <file> <included header, or a <system header> as it is written>
case_() {
  local expect=$1 file=$2 header=$3
  local tree="$work/tree"
  rm -rf "$tree"
  mkdir -p "$tree/$(dirname "$file")"
  local line="#include \"$header\""
  [[ $header == \<* ]] && line="#include $header"
  printf '#include <vector>\n%s\n' "$line" >"$tree/$file"
  local out rc
  out=$(bash "$check" "$tree" 2>&1)
  rc=$?
  if [[ $expect == pass && $rc -ne 0 ]] || [[ $expect == fail && $rc -eq 0 ]]; then
    echo "FAIL: $file including $header: expected $expect, got rc=$rc: $out"
    failures=$((failures + 1))
  elif [[ $expect == fail && $out != *"$file:2:"* ]]; then
    echo "FAIL: $file including $header: the report does not name $file:2: $out"
    failures=$((failures + 1))
  fi
}

case_ pass launcher/A.cpp update/B.h
case_ pass launcher/A.cpp res/Resources.h
case_ pass app/A.cpp launcher/B.h
case_ pass util/A.cpp platform/text/CString.h
case_ pass platform/ui/gtk/A.cpp platform/ui/Wnd.h
case_ pass platform/env/A.cpp platform/env/B.h
case_ pass update/A.cpp UpdateKey.h
case_ fail util/A.cpp launcher/B.h
case_ fail update/A.cpp launcher/B.h
case_ fail launcher/A.cpp app/B.h
case_ fail platform/browser/A.cpp util/Log.h
case_ fail platform/env/A.cpp platform/file/File.h
case_ fail platform/ui/Wnd.cpp platform/ui/gtk/B.h
case_ fail update/A.cpp res/Resources.h
case_ fail platform/htmldialog/A.cpp res/Resources.h
case_ fail res/A.cpp util/Log.h
case_ fail platform/newfolder/A.cpp platform/text/CString.h
case_ fail util/A.cpp platform/newfolder/B.h
case_ pass platform/http/A.cpp '<curl/curl.h>'
case_ fail launcher/A.cpp '<curl/curl.h>'
case_ fail platform/env/A.cpp '<curl/easy.h>'

[[ $failures -eq 0 ]] && echo "all cases passed"
exit $((failures > 0))
