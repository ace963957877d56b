// What the tray and desktop sessions of the X11 tests share: xfce4-panel's configuration, the
// commands they start in a private home, the files they write there.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// xfce4-panel with a separator and its tray; DARK stands where dark-mode's true or false goes.
extern const char kXfcePanelConfig[];

std::string replaced(std::string text, const std::string& what, const std::string& with);
// The words of a command given as a list that ends with nullptr, at most `most` of them.
std::vector<std::string> words(const char* const* command, int most);
// Starts the command in its own process group, each "@" in its words replaced by home.
pid_t runInHome(const std::vector<std::string>& command, const std::string& home);
// Writes the file, making the folders on its path first.
bool writeFile(const std::string& path, const std::string& text);
// HOME and the XDG folders of this process (and what it starts) all below home; the runtime
// folder is made.
void useHome(const std::string& home);
