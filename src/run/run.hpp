// The run sequence: command line, files, conditions, measuring and peak scan,
// then the page and frame loops. Ends the program; never returns.
#pragma once

[[noreturn]] void run_velmarn(int argc, char** argv);
