// A whole batch: the command line, the inputs, the recordings analysed side
// by side, their tables, the progress and the exit status (0 all analysed,
// 1 some input failed, 2 a bad command line, 128 + n after signal n).
#pragma once

int run_batch(int argc, char** argv);
