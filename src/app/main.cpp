/*
 * Passes the command line to RunTunvira, whose result becomes the exit code.
 */
#include "app/TunviraMain.h"

int main(int argc, char **argv) { return RunTunvira(argc, argv); }
