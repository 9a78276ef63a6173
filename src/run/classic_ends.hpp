// How the classic program ends on each outcome of its core: the condition
// reader, the speech input and the estimator return what they found, and
// these print the program's messages exactly (no line end) and end the run
// through end_program: status 1 for a fault, 128 + n when an interrupt
// (signal n) cancelled the run's token.
#pragma once

#include "analysis/pitch_estimator.hpp"
#include "analysis/speech_input.hpp"
#include "base/cancellation.hpp"
#include "condition/analysis_condition.hpp"

// Returns when outcome is none; else "** Error to open configuration
// file:<name> **", "** Error to read <name> **", the reader's own message,
// or the interrupt's status.
void end_on_condition_fault(const condition_outcome& outcome, const char* condition_file_name,
                            const cancellation_token& cancel);

// Returns when fault is none; else "** Error to read <name> **" or the
// interrupt's status.
void end_on_speech_fault(speech_fault fault, const char* data_file_name, const cancellation_token& cancel);

// Returns when fault is none; else "** Error!  ww0 <= 0.0 **" or
// "** Error!  ww[i] <= 0.0 **".
void end_on_estimator_fault(estimator_fault fault);
