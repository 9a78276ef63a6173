/*
 * Defines the one run_state object, holding the record's defaults at program start.
 */
#include "run/run_state.hpp"

run_state_record run_state;
