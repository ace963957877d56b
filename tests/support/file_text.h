// A whole file as text, for the tests that read what a tool or a helper process wrote.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

// The file's contents, "" when it cannot be read.
inline std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
