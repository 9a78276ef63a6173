#include "display/offscreen.hpp"

#include <unistd.h>

#include "display/console.hpp"
#include "display/graphics.hpp"

namespace {

bool open_offscreen(const char*) { return true; }

void offscreen_changed() {}

// On a terminal the notice says what the wait is for; from a pipe or a file
// it only names the hard copy.
int offscreen_wait_key(const cancellation_token* cancel) {
    const char* waiting_for = nullptr;
    if (isatty(STDIN_FILENO)) waiting_for = key_wait_ends_run() ? "; press a key to end" : "; press a key for the next page";
    write_hard_copy(waiting_for);
    return console_getch(cancel);
}

void close_offscreen() {}

const display_adapter offscreen = {open_offscreen, offscreen_changed, offscreen_wait_key, close_offscreen};

}  // namespace

const display_adapter* offscreen_adapter() { return &offscreen; }
