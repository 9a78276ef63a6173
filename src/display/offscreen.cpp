#include "display/offscreen.hpp"

#include "display/console.hpp"
#include "display/graphics.hpp"

namespace {

bool open_offscreen(const char*) { return true; }

void offscreen_changed() {}

int offscreen_wait_key() {
    write_hard_copy();
    return console_getch();
}

void close_offscreen() {}

const display_adapter offscreen = {open_offscreen, offscreen_changed, offscreen_wait_key, close_offscreen};

}  // namespace

const display_adapter* offscreen_adapter() { return &offscreen; }
