// Keys from the console, for the key wait at the end of each page.
#pragma once

#include "base/cancellation.hpp"

// On a terminal: waits for one key, without echo and without waiting for a
// line end, and returns its byte; the terminal's own mode is back when this
// returns, and also when the program ends while it waits (a fault or a
// signal). From a pipe or a file: one byte; -1 at once at the end of input,
// or when there is no input at all. A cancel (may be null) that is or
// becomes cancelled ends the program with 128 + its signal, also while the
// wait is blocked.
int console_getch(const cancellation_token* cancel);
