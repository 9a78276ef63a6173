// velmarn-batch: pitch tables of many recordings, every core busy.
#include "base/program_exit.hpp"
#include "batch/batch_run.hpp"

int main(int argc, char** argv) {
    // Before anything is opened: a closed standard stream would otherwise be
    // taken by the first table, and messages would land in it.
    ensure_standard_streams();
    return run_batch(argc, argv);
}
