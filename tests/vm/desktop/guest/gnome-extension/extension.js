// GNOME Shell 43 shows the overview when it starts; the desktop guest's cases need the windows
// themselves (the pointer goes to the overview otherwise), as after a user's first click.
const Main = imports.ui.main;

function init() {}

function enable() {
    if (Main.layoutManager._startingUp)
        Main.layoutManager.connect('startup-complete', () => Main.overview.hide());
    else
        Main.overview.hide();
}

function disable() {}
