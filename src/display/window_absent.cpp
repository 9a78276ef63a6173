// Built in place of the window adapter when SDL2 is not available.
#include "display/adapter.hpp"

const display_adapter* window_adapter() { return nullptr; }
