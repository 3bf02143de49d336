// The file --script names, opened for the console face to read.
#pragma once

#include <fstream>
#include <string>

// "" when `file` is open on the script; else why it is not, for a line
// "telmora: <why>" before the program leaves with a usage error. A folder
// is refused here because a stream opens one without complaint and then
// reads nothing, which would pass for an empty script that succeeded.
std::string OpenScriptFile(const std::string& path, std::ifstream& file);
