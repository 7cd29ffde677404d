#pragma once

#include <functional>

class Tfm_main;

// The whole run of the program: single instance, windows, event loop; returns the exit code.
// afterStart runs once the command-line files are handed over (test programs use it to give
// the running instance work to do).
int RunTunvira(int argc, char **argv, const std::function<void(Tfm_main &)> &afterStart = {});
