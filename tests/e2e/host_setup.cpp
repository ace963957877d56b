// What the tray and desktop sessions of the X11 tests share: see host_setup.h.
#include "host_setup.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "child_process.h"
#include "xvfb_session.h"

// Only the capitals are the placeholder: the search in replaced() is case-sensitive, so the
// property name dark-mode stays as it is. The expanding separator comes before systray in
// plugin-ids and so pushes the tray to the far end of the panel.
const char kXfcePanelConfig[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="dark-mode" type="bool" value="DARK"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=8;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="30"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-2" type="string" value="systray">
      <property name="square-icons" type="bool" value="true"/>
    </property>
  </property>
</channel>
)";

// The search resumes behind the inserted text, so a replacement that itself contains the searched
// text is not expanded again. The searched text must not be empty: an empty one matches everywhere
// and the loop would not end.
std::string replaced(std::string text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

std::vector<std::string> words(const char* const* command, int most) {
    std::vector<std::string> argv;
    for (int i = 0; i < most && command[i] != nullptr; ++i)
        argv.push_back(command[i]);
    return argv;
}

pid_t runInHome(const std::vector<std::string>& command, const std::string& home) {
    std::vector<std::string> words;
    for (const std::string& word : command)
        words.push_back(replaced(word, "@", home));
    // These pointers lead into the strings of words, so they are taken only once that vector has
    // stopped growing; a later push_back could move the strings.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    return startProgram(argv.data());
}

bool writeFile(const std::string& path, const std::string& text) {
    // Starting at 1 skips the root's slash: /tmp/a/b.txt makes /tmp, then /tmp/a. The result of
    // mkdir is ignored because a folder may exist already; one that is really missing makes fopen
    // fail.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0700);
    FILE* file = fopen(path.c_str(), "w");
    if (file == nullptr)
        return false;
    fputs(text.c_str(), file);
    // Buffered text may reach the file only on closing, so an error at that point is reported too.
    return fclose(file) == 0;
}

void useHome(const std::string& home) {
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
    mkdir((home + "/run").c_str(), 0700);
}
