// Placeholder until the reader lands.
#include "condition/analysis_condition.hpp"

#include "run/program_exit.hpp"

analysis_condition_record analysis_condition;

condition_outcome parse_analysis_condition(std::FILE*, analysis_condition_record&) {
    return {condition_fault::not_enough_data, 0};
}

void read_analysis_condition(const char*) { fail("** Not enough data in file **"); }
