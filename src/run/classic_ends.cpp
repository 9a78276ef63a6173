/*
 * Turns a fault found by the core into the program's last message and exit; with no fault, each
 * function returns and the run goes on. The switches need fail not to return: its cases have no
 * break, so control would otherwise run on into the next case.
 */
#include "run/classic_ends.hpp"

#include "base/program_exit.hpp"

void end_on_condition_fault(const condition_outcome& outcome, const char* condition_file_name,
                            const cancellation_token& cancel) {
    switch (outcome.fault) {
        case condition_fault::none: return;
        case condition_fault::cancelled: end_if_cancelled(cancel); break;
        case condition_fault::cannot_open: fail("** Error to open configuration file:%s **", condition_file_name);
        case condition_fault::read_error: fail("** Error to read %s **", condition_file_name);
        // The reader words these two faults itself. Passing its text through %s keeps a percent
        // sign in it from being read as a format.
        case condition_fault::not_enough_data:
        case condition_fault::illegal_item: fail("%s", condition_fault_message(outcome));
    }
    // A cancelled outcome always comes with a cancelled token.
    end_program(1);
}

void end_on_speech_fault(speech_fault fault, const char* data_file_name, const cancellation_token& cancel) {
    switch (fault) {
        case speech_fault::none: return;
        case speech_fault::read_error: fail("** Error to read %s **", data_file_name);
        case speech_fault::cancelled: end_if_cancelled(cancel); break;
    }
    end_program(1);
}

void end_on_estimator_fault(estimator_fault fault) {
    switch (fault) {
        case estimator_fault::none: return;
        case estimator_fault::window_without_energy: fail("** Error!  ww0 <= 0.0 **");
        case estimator_fault::lag_without_normaliser: fail("** Error!  ww[i] <= 0.0 **");
    }
}
