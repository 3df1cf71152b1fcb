// The micro-benchmarks of korvel_bench. Each takes the words after its
// name (argv[0] is the name) and returns the process status.
#pragma once

int benchMakeMove(int argc, char** argv);
int benchPerft(int argc, char** argv);
