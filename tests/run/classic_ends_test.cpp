// How the classic program ends on each outcome of its core: the message
// exactly as printed (no line end) and the status, or no end at all.
#include "run/classic_ends.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <functional>
#include <string>

#include "support/program_end_capture.hpp"

namespace {

struct end_case {
    const char* name;
    std::function<void(const cancellation_token&)> answer;
    // False where the handler returns and the run would go on; status and out are then expected as
    // 0 and empty.
    bool ends;
    int status;
    std::string out;
};

}  // namespace

TEST(ClassicEnds, EachOutcomeEndsWithItsMessageAndStatus) {
    // Each of these three helpers binds a fault to its handler and gives back a callable of one
    // shape, so a single table can hold them all. The inner lambda copies fault and item, because
    // it is called long after the helper's parameters are gone.
    const auto condition = [](condition_fault fault, int item = 0) {
        return [=](const cancellation_token& cancel) { end_on_condition_fault({fault, item}, "c.cfg", cancel); };
    };
    const auto speech = [](speech_fault fault) {
        return [=](const cancellation_token& cancel) { end_on_speech_fault(fault, "s.raw", cancel); };
    };
    // This handler takes no token, so the parameter is left unnamed and is there only to fit the
    // shape of answer.
    const auto estimator = [](estimator_fault fault) {
        return [=](const cancellation_token&) { end_on_estimator_fault(fault); };
    };
    // An interrupted outcome prints nothing and ends with 128 plus the signal's number, 129 for
    // SIGHUP, while the other faults that end the run print their message and give 1.
    const end_case cases[] = {
        {"conditions accepted", condition(condition_fault::none), false, 0, ""},
        {"no condition file", condition(condition_fault::cannot_open), true, 1,
         "** Error to open configuration file:c.cfg **"},
        {"condition file unreadable", condition(condition_fault::read_error), true, 1, "** Error to read c.cfg **"},
        {"too few items", condition(condition_fault::not_enough_data), true, 1, "** Not enough data in file **"},
        {"item 7 refused", condition(condition_fault::illegal_item, 7), true, 1, "** Illegal file data #7 **"},
        {"condition reading interrupted", condition(condition_fault::cancelled), true, 128 + SIGHUP, ""},
        {"speech read", speech(speech_fault::none), false, 0, ""},
        {"speech unreadable", speech(speech_fault::read_error), true, 1, "** Error to read s.raw **"},
        {"speech scan interrupted", speech(speech_fault::cancelled), true, 128 + SIGHUP, ""},
        {"frame estimated", estimator(estimator_fault::none), false, 0, ""},
        {"window without energy", estimator(estimator_fault::window_without_energy), true, 1,
         "** Error!  ww0 <= 0.0 **"},
        {"lag without normaliser", estimator(estimator_fault::lag_without_normaliser), true, 1,
         "** Error!  ww[i] <= 0.0 **"},
    };
    // One token, already cancelled, serves every case, so the accepted outcomes also show that a
    // handler goes by its fault and not by the token's state.
    cancellation_token cancel;
    cancel.cancel(SIGHUP);  // only a cancelled outcome reads it
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ended_run end = capture_program_end([&] { c.answer(cancel); });
        // Checked apart from the status, because a handler that wrongly ended the program with
        // status 0 and no message would otherwise look the same as one that returned.
        EXPECT_EQ(end.ended, c.ends);
        EXPECT_EQ(end.status, c.status);
        EXPECT_EQ(end.out, c.out);
    }
}
