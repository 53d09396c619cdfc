#!/usr/bin/env bash
# How ctest starts a cross-built test program: through wine, inside the
# session of tools/with-wine-session.sh. Once in a few thousand starts wine
# fails to start the program at all, which then prints nothing and exits at
# once; only such a start is made again, once. A program that started prints
# gtest's first line, so a failing test is never run twice.
out=$(mktemp "${TMPDIR:-/tmp}/dayweave-wine-run.XXXXXX")
trap 'rm -f "$out"' EXIT
wine "$@" >"$out" 2>&1 </dev/null
status=$?
if [[ $status -ne 0 && ! -s "$out" ]]; then
  echo "wine hat das Programm nicht gestartet (Status $status), zweiter Versuch" >"$out"
  wine "$@" >>"$out" 2>&1 </dev/null
  status=$?
fi
cat "$out"
exit $status
