#pragma once

#include <optional>

namespace marlinde {

// What the program does when started with an option rather than as a window: "--version"
// prints the program's version and, when libtdjson loads, TDLib's, and gives the exit code.
// Gives none when the window is to start.
std::optional<int> run_command_line(int argc, char **argv);

} // namespace marlinde
