# shellcheck shell=bash
# What the two guests' runners share (sourced first, as root): the cases' environment, the power
# off at the end, the package's installation and one case's run.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export STYLARA_SOURCE=/mnt/source STYLARA_BUILD=/mnt/build STYLARA_RESULTS=/mnt/results
export LANG=C.UTF-8 HOME=/root TMPDIR=/tmp
results=$STYLARA_RESULTS

uptime() { cut -d' ' -f1 /proc/uptime; }

# Powers the guest off (trapped on EXIT: whatever happened); the root disk goes with the first
# step, so nothing may be loaded from it after the request.
powerOff() {
  sync
  echo o > /proc/sysrq-trigger
  while :; do :; done
}

# The package under test from the folder FOLDER (its stylara_*.deb), with apt-get as a user
# installs it (its dependencies are in the image); sets deb to its path, the log in
# <results>/install.log. Ends the runner when it does not install.
installPackage() {
  deb="$(ls "$1"/stylara_*.deb 2>/dev/null | head -n 1)"
  cp "$deb" /tmp/ 2>/dev/null
  if [ -z "$deb" ] || ! DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
       "/tmp/$(basename "$deb")" > "$results/install.log" 2>&1; then
    echo "runner: the package did not install:"
    cat "$results/install.log"
    exit 1
  fi
}

# Runs the case script CASE as NAME, with the variables VAR=VALUE given: in its own session, so
# that whatever it leaves running ends with it, at most 1800 s, in its working folder
# <results>/NAME (made by the caller), where what it leaves stays for a look from the host; its
# output in <results>/NAME.log. Sets code to its exit code.
runCase() {
  local name="$1" case="$2" casePid
  shift 2
  (cd "$results/$name" && exec env "$@" setsid timeout -k 10 1800 "$case") \
    > "$results/$name.log" 2>&1 &
  casePid=$!
  wait "$casePid"
  code=$?
  kill -KILL -- "-$casePid" 2>/dev/null
}

# Adds "NAME CODE <seconds since BEGAN>" to <results>/cases (renamed done once all ran).
caseDone() {
  echo "$1 $2 $(( $(date +%s) - $3 ))" >> "$results/cases"
  echo "runner: case $1 ended with exit code $2 after $(( $(date +%s) - $3 )) s"
}
