/*
 * An option's exit code wins; otherwise the window runs.
 */
#include "app/command_line.h"
#include "app/run_gui.h"

int main(int argc, char **argv)
{
    if (const std::optional<int> code = marlinde::run_command_line(argc, argv))
        return *code;
    return marlinde::run_gui(argc, argv);
}
