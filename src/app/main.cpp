#include "app/run_gui.h"

int main(int argc, char **argv)
{
    return marlinde::run_gui(argc, argv);
}
