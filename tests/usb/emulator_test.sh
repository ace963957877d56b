#!/bin/sh
# The emulator around a separate process: devices and timed events from a script file, the
# command's exit code passed through, the devices' journal written at the end.
#     emulator_test.sh EMULATOR PROBE WORKDIR
set -u
emulator=$1
probe=$2
work=$3
mkdir -p "$work"
cat >"$work/devices.script" <<'SCRIPT'
# a mouse on bus 1, the tablet on bus 2
device 1 2 046d:c077
device 2 4 172f:0032
at 0 report 01 10 27 70 17 01 00 00
at 0 report 02 AA            # short: the rest of the buffer stays
at 0 fail 71                 # EPROTO, refused at submission
at 30 unplug                 # while the next read waits
SCRIPT

"$emulator" --timeout 30 --journal "$work/journal" "$work/devices.script" -- \
    "$probe" 5 42 >"$work/output"
code=$?

fail=0
if [ "$code" != 42 ]; then
    echo "exit code $code, expected the probe's 42"
    fail=1
fi
cat >"$work/expected" <<'EXPECTED'
open 1
read 8 01 10 27 70 17 01 00 00
read 2 02 aa 27 70 17 01 00 00
read -71 02 aa 27 70 17 01 00 00
read -19 02 aa 27 70 17 01 00 00
read -19 02 aa 27 70 17 01 00 00
EXPECTED
if ! diff -u "$work/expected" "$work/output"; then
    fail=1
fi
for line in "002/004: SETCONFIGURATION 1 = 0" "002/004: CLAIMINTERFACE 0 = 0" \
    "002/004: RELEASEINTERFACE 0 = -19"; do
    if ! grep -qxF "$line" "$work/journal"; then
        echo "journal lacks: $line"
        fail=1
    fi
done
if grep -q "^001/002: SETCONFIGURATION" "$work/journal"; then
    echo "the mouse was configured"
    fail=1
fi
[ "$fail" = 0 ] || { echo "--- journal"; cat "$work/journal"; }
exit "$fail"
