#pragma once

#include <functional>

class Kestrum;

// The whole program, from setting up the log to taking it down again; returns the exit code.
// shown, when given, runs once the window is shown and has the command-line path on its list,
// right before the event loop starts (tests drive and close the window from there).
int kestrumMain(int &argc, char **argv, const std::function<void(Kestrum &)> &shown = {});
