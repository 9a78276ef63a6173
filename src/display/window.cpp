// Placeholder until the SDL2 window adapter lands.
#include "display/adapter.hpp"

const display_adapter* window_adapter() { return nullptr; }
