#!/bin/bash
# The autologin user's session on tty1 (its ~/.bash_profile runs this): waits until the runner
# names a desktop in /run/stylara-session/next, starts it in this logind session with its own
# session bus, and writes <desktop>.env (the environment the cases run the user's programs with)
# once its Wayland socket is there. When the runner ends the desktop (SIGTERM to the process in
# <desktop>.pid), the login ends and getty logs the user in again for the next one.
#
#     session.sh                  # from ~/.bash_profile
#     session.sh --inside NAME    # the same, inside the session bus (dbus-run-session)
here="$(cd "$(dirname "$0")" && pwd)"
dir=/run/stylara-session
if [ "${1:-}" != --inside ]; then
  until [ -s "$dir/next" ]; do sleep 0.5; done
  desktop="$(cat "$dir/next")"
  rm -f "$dir/next"
  exec > "$dir/$desktop.log" 2>&1
  echo "session: $desktop at $(cut -d' ' -f1 /proc/uptime) s, XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"
  exec dbus-run-session -- "$0" --inside "$desktop"
fi
desktop="$2"
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP="" NO_AT_BRIDGE=1
rm -f "$XDG_RUNTIME_DIR"/wayland-*
others=()
case "$desktop" in
  gnome)
    # The AppIndicator extension is GNOME's StatusNotifierItem host: on for this user, with
    # ours that leaves the overview once the shell has started.
    uuid="$(basename "$(ls -d /usr/share/gnome-shell/extensions/*appindicator*)")"
    ours="$HOME/.local/share/gnome-shell/extensions/stylara-test@stylara.invalid"
    mkdir -p "$ours"
    cp "$here/gnome-extension/"* "$ours/"
    gsettings set org.gnome.shell enabled-extensions "['$uuid', 'stylara-test@stylara.invalid']"
    echo "session: enabled-extensions $(gsettings get org.gnome.shell enabled-extensions)"
    export XDG_CURRENT_DESKTOP=GNOME
    gnome-shell --wayland --no-x11 --display-server &
    ;;
  plasma)
    export XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION=5
    # Nothing of Plasma's own comes up over the tray, where the cases click and look. No popup
    # for the standard error notification ("fatalerror" of plasma_workspace), which Plasma's
    # device data engine raises when its check of a mount times out ("Filesystem is not
    # responding", about the 9p shares under TCG): it opens above the panel's tray. And no
    # tooltips (a negative delay), which would open where the tray's menu does.
    mkdir -p "$HOME/.config"
    printf '[Event/fatalerror]\nAction=\n' > "$HOME/.config/plasma_workspace.notifyrc"
    printf '[PlasmaToolTips]\nDelay=-1\n' > "$HOME/.config/plasmarc"
    kwin_wayland --drm --no-lockscreen --no-global-shortcuts &
    ;;
  sway)
    # On virtio-gpu through DRM, so that QEMU's screendump shows swaybar's tray, with pixman's
    # software renderer (no GL needed); the kernel's input devices through libinput, the seat
    # from this logind session. The first card only: pixman cannot draw for a second card
    # (wlroots gives up that card's backend), and a half-made second card is no test of ours.
    export WLR_BACKENDS=drm,libinput WLR_RENDERER=pixman WLR_DRM_DEVICES=/dev/dri/card0
    sway --config "$here/sway.config" &
    ;;
  *) echo "session: no desktop $desktop"; exit 1 ;;
esac
compositor=$!
echo "$compositor" > "$dir/$desktop.pid"
for _ in $(seq 1 1200); do
  socket="$(ls "$XDG_RUNTIME_DIR" 2>/dev/null | grep -m1 -E '^wayland-[0-9]+$')"
  [ -n "$socket" ] && break
  kill -0 "$compositor" 2>/dev/null || break
  sleep 0.25
done
echo "session: socket ${socket:-none} at $(cut -d' ' -f1 /proc/uptime) s"
export WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland
if [ "$desktop" = plasma ] && [ -n "$socket" ]; then
  # What startplasma-wayland starts, less the parts no case needs.
  kded5 & others+=($!)
  /usr/lib/x86_64-linux-gnu/libexec/kactivitymanagerd & others+=($!)
  plasmashell & others+=($!)
fi
env | grep -E '^(WAYLAND_DISPLAY|DBUS_SESSION_BUS_ADDRESS|XDG_[A-Z_]+|QT_QPA_PLATFORM|KDE_[A-Z_]+|NO_AT_BRIDGE)=' \
  > "$dir/$desktop.env.new"
echo "HOME=$HOME" >> "$dir/$desktop.env.new"
echo "PATH=/usr/local/bin:/usr/bin:/bin" >> "$dir/$desktop.env.new"
mv "$dir/$desktop.env.new" "$dir/$desktop.env"
trap 'kill "$compositor" 2>/dev/null' TERM
wait "$compositor"
code=$?
echo "session: $desktop ended with $code at $(cut -d' ' -f1 /proc/uptime) s"
for pid in "${others[@]}"; do kill "$pid" 2>/dev/null; done
touch "$dir/$desktop.ended"
