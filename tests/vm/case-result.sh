#!/bin/sh
# The result of one guest case after tests/vm/boot.sh ran: prints the case's log and exits with
# its exit code (0 passed, 77 skipped, 1 failed or did not run).
#     case-result.sh RESULTS NAME
results="$1" name="$2"
code="$(awk -v name="$name" '$1 == name {print $2}' "$results/done" 2>/dev/null)"
cat "$results/$name.log" 2>/dev/null
if [ -f "$results/skipped" ]; then
  cat "$results/skipped"
  exit 77
fi
if [ -z "$code" ]; then
  echo "vm case $name did not run (see $results/console.log)"
  exit 1
fi
case "$code" in
  0 | 77) exit "$code" ;;
  *) echo "vm case $name: exit code $code"; exit 1 ;;
esac
