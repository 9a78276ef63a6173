/*
 * Hands the command line to run_velmarn and returns its result as the exit status.
 */
#include "run/run.hpp"

int main(int argc, char** argv) { return run_velmarn(argc, argv); }
