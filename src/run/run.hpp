// The classic run: command line, files, conditions, measuring and peak scan,
// then the page and frame loops. Returns the exit status.
#pragma once

int run_velmarn(int argc, char** argv);
