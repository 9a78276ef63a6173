// The adapters that show the in-memory screen of graphics.hpp.
//
// initgraph prefers the window adapter where a window system is reachable
// and falls back to the off-screen adapter, which is always there.
#pragma once

#include "base/cancellation.hpp"

struct display_adapter {
    // Starts showing; title names the program and the data file. False when
    // this adapter cannot start here.
    bool (*open)(const char* title);
    // Called after every drawing operation; the adapter may present the
    // screen (throttled so that presenting never slows the run noticeably)
    // and look at its events.
    void (*screen_changed)();
    // Shows the screen as it is and waits for one key; returns its code. A
    // cancel (may be null) that is or becomes cancelled ends the program
    // with 128 + its signal.
    int (*wait_key)(const cancellation_token* cancel);
    // Stops showing (the window closes). Safe to call more than once, and
    // from end_program on any exit path.
    void (*close)();
};

// The SDL2 window, or null where the program was built without SDL2.
const display_adapter* window_adapter();

// Hard copies at every key wait and keys from the console.
const display_adapter* offscreen_adapter();
