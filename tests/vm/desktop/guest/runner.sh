#!/bin/bash
# The desktop guest's runner (the systemd service stylara-runner, as root): installs the package
# under test, then for each desktop asks the autologin user's session (session.sh) to start it,
# runs that desktop's cases against it, ends it, and powers the guest off at the end. Each case's
# output goes to <results>/<desktop>_<case>.log; <results>/done lists "<desktop>_<case> <exit
# code> <seconds>" once all have run. Which desktops: stylara.desktops=a,b on the kernel command
# line (default all); a desktop whose session does not come up fails its cases.
# shellcheck source=../../guest/runner-lib.sh
source /mnt/source/tests/vm/guest/runner-lib.sh
here="$STYLARA_SOURCE/tests/vm/desktop"
trap powerOff EXIT
echo 1 > /proc/sys/kernel/sysrq
echo "runner: up at $(uptime) s, kernel $(uname -r)"

udevadm settle --timeout=120
# boot.sh copied the package into the results folder.
installPackage "$results"
# As the package's files do at the next boot: the module loaded, the rules applied.
modprobe uinput
udevadm control --reload
udevadm trigger --sysname-match=uinput
udevadm settle --timeout=60
echo "runner: $(basename "$deb") installed at $(uptime) s"

dir=/run/stylara-session
mkdir -p "$dir"
chown tester:tester "$dir"
wanted="$(sed -n 's/.*stylara\.desktops=\([^ ]*\).*/\1/p' /proc/cmdline)"
: > "$results/cases"
for desktop in sway gnome plasma; do
  [ -z "$wanted" ] || [ "$wanted" = all ] || [[ ",$wanted," == *",$desktop,"* ]] || continue
  began=$(date +%s)
  echo "$desktop" > "$dir/next"
  chown tester:tester "$dir/next"
  for _ in $(seq 1 1200); do
    [ -f "$dir/$desktop.env" ] || [ -f "$dir/$desktop.ended" ] && break
    sleep 0.25
  done
  echo "runner: $desktop's session up at $(uptime) s ($(( $(date +%s) - began )) s)"
  for case in "$here"/cases/*.sh; do
    name="${desktop}_$(basename "$case" .sh)"
    grep -q "^# desktops:.* $desktop\b" "$case" || continue
    caseBegan=$(date +%s)
    mkdir -p "$results/$name"
    if [ -f "$dir/$desktop.env" ]; then
      runCase "$name" "$case" STYLARA_VM_DESKTOP_NAME="$desktop" \
        STYLARA_VM_SESSION="$dir/$desktop.env"
    else
      echo "FAIL: the $desktop session did not come up; its log:" > "$results/$name.log"
      cat "$dir/$desktop.log" >> "$results/$name.log" 2>/dev/null
      code=1
    fi
    caseDone "$name" "$code" "$caseBegan"
  done
  kill "$(cat "$dir/$desktop.pid" 2>/dev/null)" 2>/dev/null
  for _ in $(seq 1 240); do [ -f "$dir/$desktop.ended" ] && break; sleep 0.25; done
  cp "$dir/$desktop.log" "$results/$desktop-session.log" 2>/dev/null
  echo "runner: $desktop done at $(uptime) s ($(( $(date +%s) - began )) s)"
done
mv "$results/cases" "$results/done"
echo "runner: done at $(uptime) s"
