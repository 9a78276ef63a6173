// The off-screen adapter: nothing is shown; at every key wait the screen is
// written as the run's next numbered hard copy, then one key (or byte) is
// read from the console. offscreen_adapter() is declared in adapter.hpp.
#pragma once

#include "display/adapter.hpp"
