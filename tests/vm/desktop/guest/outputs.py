#!/usr/bin/python3
"""The desktop's monitors as its own tools tell them, and the primary moved (the primary case).

    outputs.py DESKTOP list         # one line per enabled output: NAME X Y PRIMARY (1 or 0)
    outputs.py DESKTOP primary NAME # makes NAME the primary, positions kept (GNOME, Plasma)

DESKTOP is gnome, plasma or sway.
Run as the session's user with its environment. GNOME: mutter's DisplayConfig through busctl
(GetCurrentState; ApplyMonitorsConfig with the temporary method, which asks for no
confirmation). Plasma: kscreen-doctor (-j; output.NAME.priority.1, KWin 5.27's order). sway:
swaymsg (list only: sway has no primary).
"""
import glob
import json
import os
import subprocess
import sys

DEST = "org.gnome.Mutter.DisplayConfig"
PATH = "/org/gnome/Mutter/DisplayConfig"


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def mutter_state():
    out = run("busctl", "--user", "--json=short", "call", DEST, PATH, DEST, "GetCurrentState")
    return json.loads(out)["data"]


def gnome_list():
    serial, monitors, logical, _ = mutter_state()
    return [(lm[5][0][0], lm[0], lm[1], 1 if lm[4] else 0) for lm in logical if lm[5]]


def gnome_primary(name):
    serial, monitors, logical, _ = mutter_state()
    current = {}
    for (connector, _, _, _), modes, _ in monitors:
        for mode in modes:
            if mode[6].get("is-current", {}).get("data"):
                current[connector] = mode[0]
    if name not in current:
        sys.exit(f"outputs.py: no monitor {name} in {sorted(current)}")
    args = [str(serial), "1", str(len(logical))]
    for x, y, scale, transform, _, monitors_of, _ in logical:
        args += [str(x), str(y), repr(scale), str(transform),
                 "true" if monitors_of[0][0] == name else "false", str(len(monitors_of))]
        for connector, _, _, _ in monitors_of:
            args += [connector, current[connector], "0"]
    args.append("0")
    run("busctl", "--user", "call", DEST, PATH, DEST, "ApplyMonitorsConfig",
        "uua(iiduba(ssa{sv}))a{sv}", *args)


def plasma_outputs():
    return [o for o in json.loads(run("kscreen-doctor", "-j"))["outputs"]
            if o.get("enabled") and o.get("connected")]


def plasma_list():
    return [(o["name"], o["pos"]["x"], o["pos"]["y"], 1 if o.get("priority") == 1 else 0)
            for o in plasma_outputs()]


def sway_list():
    # The cases' environment has no SWAYSOCK: sway's socket in the runtime folder.
    sockets = glob.glob(os.path.join(os.environ["XDG_RUNTIME_DIR"], "sway-ipc.*.sock"))
    outputs = json.loads(run("swaymsg", "-s", sockets[0], "-t", "get_outputs", "-r"))
    return [(o["name"], o["rect"]["x"], o["rect"]["y"], 0) for o in outputs if o.get("active")]


def main():
    desktop, what = sys.argv[1] if len(sys.argv) > 1 else "", sys.argv[2:]
    lists = {"gnome": gnome_list, "plasma": plasma_list, "sway": sway_list}
    if desktop in lists and what == ["list"]:
        lines = lists[desktop]()
        for line in lines:
            print(*line)
    elif len(what) == 2 and what[0] == "primary":
        if desktop == "gnome":
            gnome_primary(what[1])
        elif desktop == "plasma":
            run("kscreen-doctor", f"output.{what[1]}.priority.1")
        else:
            sys.exit(f"outputs.py: no primary to set on {desktop}")
    else:
        sys.exit(__doc__)


main()
