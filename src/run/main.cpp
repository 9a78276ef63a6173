#include "run/run.hpp"

int main(int argc, char** argv) { run_velmarn(argc, argv); }
