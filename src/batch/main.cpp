// velmarn-batch: pitch tables of many recordings, every core busy.
#include "batch/batch_run.hpp"

int main(int argc, char** argv) { return run_batch(argc, argv); }
