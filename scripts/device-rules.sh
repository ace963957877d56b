#!/usr/bin/env bash
# What scripts/run.sh does when the program found no usable device. The finder (stylara-probe
# why) says what stands in the way; this script turns its answer into one sentence and the one
# command that mends it, or installs the device's udev rule.
#     scripts/device-rules.sh explain PROBE RUN [SETTINGS...]
#         the sentence and the command; RUN is how the user started scripts/run.sh
#     scripts/device-rules.sh pointer PROBE [SETTINGS...]
#         in a Wayland session where the pointer device cannot be created, says so and how to
#         mend it; nothing otherwise
#     scripts/device-rules.sh install PROBE [SETTINGS...]
#         installs the package's device rule for the device the settings name as
#         /etc/udev/rules.d/70-stylara-local.rules (as root, or through sudo, as the packages are
#         installed), has udev read it, and applies it to the device plugged in now
# With DESTDIR set, udev's rule folders are taken below it: install writes the rule there and
# applies nothing, explain looks there for a rule already installed (for the tests).
# The finder's words are checked against their expected form before any is used; none is ever
# run as shell code.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"

verb="${1:-}"
probe="${2:-}"
[ -n "$probe" ] && [[ "$verb" =~ ^(explain|pointer|install)$ ]] ||
  { echo "usage: $0 explain PROBE RUN [SETTINGS...] | pointer|install PROBE [SETTINGS...]" >&2; exit 2; }
shift 2
run=""
if [ "$verb" = explain ]; then
  run="${1:-scripts/run.sh}"
  shift || true
fi
settings=("$@")

# A path as the user would type it from here.
shown() {
  case "$1" in
    "$PWD"/*) printf '%s' "${1#"$PWD"/}" ;;
    *) printf '%s' "$1" ;;
  esac
}

# Prints a command, each word quoted for a shell where it needs it, indented.
showCommand() {
  local words=() word
  for word in "$@"; do words+=("$(printf '%q' "$word")"); done
  printf '    %s\n' "${words[*]}"
}

# The finder's answer: cause, ids and the words after them, each checked.
cause="" ids="" node="" interface="" driver="" number=0 pointer=""
readAnswer() {
  local line first second third fourth
  while IFS=' ' read -r first second third fourth line; do
    case "$first" in
      missing | no-access | held | usable)
        [[ "$second" =~ ^[0-9a-f]{4}:[0-9a-f]{4}$ ]] || continue
        cause="$first" ids="$second"
        if [ "$first" = no-access ]; then
          if [[ "$third" =~ ^[0-9]{3}/[0-9]{3}$ ]] && [[ "$fourth" =~ ^[0-9]{1,3}$ ]]; then
            node="$third" number="$fourth"
          else
            cause=""
          fi
        elif [ "$first" = usable ]; then
          [[ "$third" =~ ^[0-9]{1,3}$ ]] && number="$third" || cause=""
        elif [ "$first" = held ]; then
          if [[ "$third" =~ ^[0-9]+-[0-9.]+:[0-9]+\.[0-9]+$ ]] && [[ "$fourth" =~ ^[a-z0-9_-]+$ ]]; then
            interface="$third" driver="$fourth" number="${third##*.}"
          else
            cause=""
          fi
        fi ;;
      pointer)
        [[ "$second" =~ ^(uinput|service|none)$ ]] && pointer="$second" ;;
    esac
  done
}
answer="$("$probe" why "${settings[@]}" 2>/dev/null)" || true
readAnswer <<<"$answer"

# The installed udev rule that names this device's ids, if any (udev's rule folders).
installedRule() {
  local vendor="${ids%%:*}" product="${ids##*:}" file
  for file in "${DESTDIR:-}"/etc/udev/rules.d/*.rules "${DESTDIR:-}"/run/udev/rules.d/*.rules \
    "${DESTDIR:-}"/usr/local/lib/udev/rules.d/*.rules "${DESTDIR:-}"/usr/lib/udev/rules.d/*.rules; do
    [ -f "$file" ] || continue
    if grep -qF "ATTR{idVendor}==\"$vendor\", ATTR{idProduct}==\"$product\"" "$file"; then
      printf '%s' "$file"
      return 0
    fi
  done
  return 1
}

explain() {
  local vendor="${ids%%:*}" product="${ids##*:}" rule=""
  case "$cause" in no-access | held) rule="$(installedRule)" || rule="" ;; esac
  if [ -n "$rule" ] && [ "$cause" = no-access ]; then
    echo "The device $ids is plugged in (bus and device $node), but you may not open it, though its udev rule is installed ($rule): it gives access to the user of the active local session, at plug-in. Log in at the seat, or plug the tablet in again there; then:"
    showCommand "$run" "${settings[@]}"
    return 0
  fi
  if [ -n "$rule" ] && [ "$cause" = held ] && [ "$driver" = usbhid ]; then
    echo "The device $ids is plugged in, but the kernel's usbhid driver holds its interface $interface, though its udev rule is installed ($rule): the rule frees it at plug-in. Plug the tablet in again, or free it now with:"
    printf '    echo -n %s | sudo tee /sys/bus/usb/drivers/usbhid/unbind\n' "$interface"
    return 0
  fi
  case "$cause" in
    missing)
      echo "No USB device $ids is plugged in: plug the tablet in and run this again; for another tablet, the finder lists what is plugged in and finds its settings:"
      showCommand "$(shown "$probe")" settings ;;
    no-access)
      echo "The device $ids is plugged in (bus and device $node), but you may not open it: its udev rule is missing. This installs the rule and runs again:"
      showCommand "$run" --install-rules "${settings[@]}" ;;
    held)
      if [ "$driver" = usbhid ]; then
        echo "The device $ids is plugged in, but the kernel's usbhid driver holds its interface $interface: its udev rule, which frees it, is missing. This installs the rule and runs again:"
        showCommand "$run" --install-rules "${settings[@]}"
      else
        echo "The device $ids is plugged in, but the kernel's $driver driver holds its interface $interface (the udev rule frees it from usbhid only). This frees it until the device is plugged in again:"
        printf '    echo -n %s | sudo tee /sys/bus/usb/drivers/%s/unbind\n' "$interface" "$driver"
      fi ;;
    usable)
      echo "The device $ids is plugged in, open to you and free, yet the program could not use it: it refused the configuration or the interface the settings name (/cfg: and /int:). This shows what it has:"
      showCommand "$(shown "$probe")" list "/vid:0x$vendor" "/pid:0x$product" ;;
    *)
      echo "The finder could not tell why; it says:"
      "$probe" why "${settings[@]}" || true ;;
  esac
}

explainPointer() {
  [ "$pointer" = none ] || return 0
  echo "${1:-In} this Wayland session the pointer device cannot be created, so the pointer will not move (the icon shows all the same): the Debian package brings what makes it. This builds and installs it:"
  local sudo="sudo "
  [ "$(id -u)" -ne 0 ] || sudo=""
  if [ "$top" = "$PWD" ]; then
    printf '    scripts/build-package.sh && %sapt-get install ./build-package/stylara_*.deb\n' "$sudo"
  else
    printf '    (cd %q && scripts/build-package.sh && %sapt-get install ./build-package/stylara_*.deb)\n' \
      "$(shown "$top")" "$sudo"
  fi
}

# Root, or sudo, asked once, as scripts/install-deps.sh does.
asRoot=()
becomeRoot() {
  [ "$(id -u)" -ne 0 ] || return 0
  if ! command -v sudo >/dev/null 2>&1; then
    local again
    again="$(printf '%q ' "$0" install "$probe" "${settings[@]}")"
    echo "Installing the udev rule needs root, and sudo is not installed here: install it once as root with" >&2
    printf '    su -c %q\n' "${again% }" >&2
    exit 1
  fi
  if ! sudo -n true 2>/dev/null; then
    sudo -v -p "Installing the udev rule needs root: the password of %p for sudo: " || {
      echo "sudo did not let $(id -un) in: run this once as root instead." >&2
      exit 1
    }
  fi
  asRoot=(sudo)
}

install() {
  if [ -z "$ids" ]; then
    echo "The finder could not name the device, so no rule was installed; it says:" >&2
    "$probe" why "${settings[@]}" >&2 || true
    exit 1
  fi
  local vendor="${ids%%:*}" product="${ids##*:}" rule
  local any='ATTR{bInterfaceNumber}=="00"'
  local this="ATTR{bInterfaceNumber}==\"$(printf '%02x' "$((10#$number))")\""
  # The package's two rules with this device's ids and interface, under a header of its own.
  rule="# Stylara: the device rule for $ids (interface $((10#$number))), made by scripts/run.sh --install-rules
# from the package's 70-stylara.rules, which says what each rule does."
  local line
  while IFS= read -r line; do
    case "$line" in "" | "#"*) continue ;; esac
    line="${line//==\"172f\"/==\"@vendor@\"}"
    line="${line//==\"0032\"/==\"@product@\"}"
    line="${line//@vendor@/$vendor}"
    line="${line//@product@/$product}"
    rule+=$'\n'"${line//"$any"/"$this"}"
  done <"$top/packaging/70-stylara.rules"
  local folder="${DESTDIR:-}/etc/udev/rules.d"
  local file="$folder/70-stylara-local.rules"
  if [ -e "$file" ] && [ "$(<"$file")" != "$rule" ]; then
    echo "$file is there already with other content (another device's rule?): edit it yourself, or remove it and run this again." >&2
    exit 1
  fi
  [ -n "${DESTDIR:-}" ] || becomeRoot
  "${asRoot[@]}" mkdir -p "$folder"
  printf '%s\n' "$rule" | "${asRoot[@]}" tee "$file" >/dev/null
  "${asRoot[@]}" chmod 0644 "$file"
  echo "Installed $file for the device $ids."
  [ -z "${DESTDIR:-}" ] || return 0
  if command -v udevadm >/dev/null 2>&1; then
    "${asRoot[@]}" udevadm control --reload
    if [ "$cause" = no-access ]; then
      # The uaccess tag acts on the device's next event: give it one.
      "${asRoot[@]}" udevadm trigger --action=change --subsystem-match=usb \
        --attr-match="idVendor=$vendor" --attr-match="idProduct=$product"
      "${asRoot[@]}" udevadm settle
    fi
  else
    echo "udev is not running here (no udevadm): the rule takes effect once it runs." >&2
  fi
  # The rule's unbind acts when usbhid binds, at plug-in; for the device plugged in now, do what
  # it does.
  if [ "$cause" = held ] && [ "$driver" = usbhid ]; then
    printf '%s' "$interface" | "${asRoot[@]}" tee /sys/bus/usb/drivers/usbhid/unbind >/dev/null ||
      echo "usbhid did not let $interface go now: plug the tablet in again." >&2
  fi
}

case "$verb" in
  explain) explain; explainPointer "And in" ;;
  pointer) explainPointer ;;
  install) install ;;
esac
