#!/usr/bin/env bash
# What scripts/run.sh says when the program found no usable device (scripts/device-rules.sh
# explain, with the real finder against emulated devices), and the rule it installs with
# --install-rules (install, below DESTDIR). No access cannot be emulated here: the tests run as
# root, who opens every node.
#     run_diagnosis_test.sh EMULATOR PROBE SOURCE WORKDIR
set -uo pipefail
emulator="$1" probe="$2" source="$3" work="$4"
rules="$source/scripts/device-rules.sh"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
export STYLARA_DESKTOP=none
# udev's rule folders are looked for below DESTDIR: none here, whatever this machine has installed.
export DESTDIR="$work/bare"
failed=0

# expect NAME DEVICES EXPECTED VERB SETTINGS...: runs the verb under the emulator serving DEVICES
# and compares its whole output (stdout and stderr) with EXPECTED.
expect() {
  local name="$1" devices="$2" expected="$3" verb="$4" got
  shift 4
  printf '%s\n' "$devices" >"$name.script"
  if [ "$verb" = explain ]; then
    got="$("$emulator" --timeout 30 "$name.script" -- "$rules" explain "$probe" scripts/run.sh "$@" 2>&1)"
  else
    got="$("$emulator" --timeout 30 "$name.script" -- "$rules" "$verb" "$probe" "$@" 2>&1)"
  fi
  if [ "$got" != "$expected" ]; then
    echo "FAIL $name:"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$got")
    failed=1
  else
    echo "ok   $name"
  fi
}

expect NoDevice "# nothing plugged in" \
"No USB device 172f:0032 is plugged in: plug the tablet in and run this again; for another tablet, the finder lists what is plugged in and finds its settings:
    $probe settings" explain

expect AnotherDeviceOnly "device 1 2 056a:00d1" \
"No USB device 172f:0032 is plugged in: plug the tablet in and run this again; for another tablet, the finder lists what is plugged in and finds its settings:
    $probe settings" explain

expect HeldByUsbhid "device 1 3 172f:0032 driver=usbhid" \
"The device 172f:0032 is plugged in, but the kernel's usbhid driver holds its interface 1-3:1.0: its udev rule, which frees it, is missing. This installs the rule and runs again:
    scripts/run.sh --install-rules" explain

# The user's words come back quoted for a shell, never run.
expect HeldWithTheUsersSettings "device 2 5 056a:00d1 driver=usbhid" \
"The device 056a:00d1 is plugged in, but the kernel's usbhid driver holds its interface 2-5:1.0: its udev rule, which frees it, is missing. This installs the rule and runs again:
    scripts/run.sh --install-rules /vid:\\\$56A /pid:0xd1 /x:\\\$\\(touch\\ $work/ran\\)" \
  explain '/vid:$56A' /pid:0xd1 "/x:\$(touch $work/ran)"
[ ! -e "$work/ran" ] || { echo "FAIL: a word of the settings was run"; failed=1; }

expect HeldByAnotherDriver "device 1 3 172f:0032 driver=wacom" \
"The device 172f:0032 is plugged in, but the kernel's wacom driver holds its interface 1-3:1.0 (the udev rule frees it from usbhid only). This frees it until the device is plugged in again:
    echo -n 1-3:1.0 | sudo tee /sys/bus/usb/drivers/wacom/unbind" explain

expect RefusedTheConfiguration "device 1 3 172f:0032 refuse-configuration" \
"The device 172f:0032 is plugged in, open to you and free, yet the program could not use it: it refused the configuration or the interface the settings name (/cfg: and /int:). This shows what it has:
    $probe list /vid:0x172f /pid:0x0032" explain

STYLARA_DESKTOP=wayland expect WaylandWithoutPointer "device 1 3 172f:0032" \
"In this Wayland session the pointer device cannot be created, so the pointer will not move (the icon shows all the same): the Debian package brings what makes it. This builds and installs it:
    (cd $source && scripts/build-package.sh && apt-get install ./build-package/stylara_*.deb)" \
  pointer
expect X11NoPointerLine "device 1 3 172f:0032" "" pointer

# A finder whose answer is not of the expected form: none of its words is used.
cat >"$work/odd-probe" <<EOF
#!/bin/sh
echo 'held 172f:0032 1-3:1.0;touch\$IFS$work/ran usbhid'
EOF
chmod +x "$work/odd-probe"
got="$("$rules" explain "$work/odd-probe" scripts/run.sh 2>&1)"
expected="The finder could not tell why; it says:
held 172f:0032 1-3:1.0;touch\$IFS$work/ran usbhid"
if [ "$got" != "$expected" ] || [ -e "$work/ran" ]; then
  echo "FAIL OddAnswer:"; diff <(printf '%s\n' "$expected") <(printf '%s\n' "$got"); failed=1
else
  echo "ok   OddAnswer"
fi

# install: the package's two rules with the device's ids and interface, once; another device's
# rule already there is left alone.
export DESTDIR="$work/root"
local_rule="$DESTDIR/etc/udev/rules.d/70-stylara-local.rules"
expect InstallForAnotherDevice "device 2 5 056a:0032 driver=usbhid" \
"Installed $local_rule for the device 056a:0032." install /vid:0x056a /pid:0x0032
expected_rule="# Stylara: the device rule for 056a:0032 (interface 0), made by scripts/run.sh --install-rules
# from the package's 70-stylara.rules, which says what each rule does.
$(grep -v '^#' "$source/packaging/70-stylara.rules" | grep . | sed 's/=="172f"/=="056a"/g')"
if [ "$(cat "$local_rule")" != "$expected_rule" ]; then
  echo "FAIL the rule written:"; diff <(printf '%s\n' "$expected_rule") "$local_rule"; failed=1
fi
expect InstallTheSameAgain "device 2 5 056a:0032 driver=usbhid" \
"Installed $local_rule for the device 056a:0032." install /vid:0x056a /pid:0x0032
expect InstallBesideAnotherRule "device 1 3 172f:0032 driver=usbhid" \
"$local_rule is there already with other content (another device's rule?): edit it yourself, or remove it and run this again." install
grep -q '=="056a"' "$local_rule" || { echo "FAIL: the other device's rule was changed"; failed=1; }

# With the rule installed, a device still held was plugged in before it.
expect HeldThoughTheRuleIsInstalled "device 2 5 056a:0032 driver=usbhid" \
"The device 056a:0032 is plugged in, but the kernel's usbhid driver holds its interface 2-5:1.0, though its udev rule is installed ($local_rule): the rule frees it at plug-in. Plug the tablet in again, or free it now with:
    echo -n 2-5:1.0 | sudo tee /sys/bus/usb/drivers/usbhid/unbind" explain /vid:0x056a /pid:0x0032

rm -f "$local_rule"
expect InstallForInterfaceTwo "device 1 3 172f:0032" \
"Installed $local_rule for the device 172f:0032." install /int:2
grep -q 'ATTR{bInterfaceNumber}=="02"' "$local_rule" ||
  { echo "FAIL: interface 2 is not in the rule:"; cat "$local_rule"; failed=1; }

exit "$failed"
