#!/bin/bash
# What a uinput readback in the guest stands on: the kernel's uinput module gives /dev/uinput,
# and libevdev is installed. (The cases of the desktops that make uinput devices build on this.)
set -u
. "$STYLARA_SOURCE/tests/vm/guest/lib.sh"
modprobe uinput || fail "modprobe uinput"
wait_kernel "$kernel_wait" test -c /dev/uinput || fail "no /dev/uinput after modprobe uinput"
ldconfig -p | grep -q 'libevdev\.so\.2 ' || fail "libevdev2 is not installed"
echo "/dev/uinput: $(stat -c '%t:%T' /dev/uinput), $(ldconfig -p | grep -m1 'libevdev\.so\.2 ')"
