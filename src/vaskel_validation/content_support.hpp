#pragma once
// The content stream executor's record of what the content of every page
// does. The executor itself joins here later; until it runs, its summary is
// empty and every rule that reads it passes.

#include <vector>

#include "report.hpp"

namespace vaskel {

struct ContentExecutionSummary {
    // Object-size findings inside content streams, each worded with the
    // location of the stream; the object-limit rules report them.
    std::vector<RuleFailure> out_of_range_integers;
    std::vector<RuleFailure> out_of_range_reals;
    std::vector<RuleFailure> underflow_reals_pdfa_2;
    std::vector<RuleFailure> overlong_names;
    std::vector<RuleFailure> overlong_strings;
    std::vector<RuleFailure> overlong_strings_pdfa_2;
    // Hexadecimal strings inside content streams; the syntax rules report them.
    bool has_odd_hex_string = false;
    bool has_non_hex_character = false;
};

}  // namespace vaskel
