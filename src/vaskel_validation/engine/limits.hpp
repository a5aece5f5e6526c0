/*
 * Gathers the caps that bound one validation into one value type: each cap is a field whose
 * default comes from the matching static constant, unlimited() lifts every cap at once, and
 * saturating_add lets running counters and sizes approach a cap without wrapping past it.
 */
#pragma once
// Resource limits that bound the work of one validation.

#include <cstdint>
#include <limits>

namespace vaskel {

struct SafetyLimits {
    // Each constant is the default of the field of the same name below and can be read without an
    // instance.
    static constexpr std::uint64_t default_max_input_size = 268435456;
    static constexpr std::uint64_t default_max_decoded_stream_size = 33554432;
    static constexpr std::uint64_t default_max_total_decoded_content_size = 268435456;
    static constexpr std::uint64_t default_max_form_invocations = 10000;
    static constexpr std::uint64_t default_max_object_count = 1000000;
    static constexpr std::uint64_t default_max_reference_depth = 256;
    static constexpr std::uint64_t default_max_xref_revisions = 1024;
    static constexpr std::uint64_t default_max_table_span = 1024;
    static constexpr std::uint64_t default_max_table_grid_rows = 1024;
    static constexpr std::uint64_t default_max_table_grid_columns = 1024;
    static constexpr std::uint64_t default_max_table_grid_cells = 1000000;
    static constexpr std::uint64_t default_max_unicode_cmap_mappings = 1000000;

    std::uint64_t max_input_size = default_max_input_size;
    std::uint64_t max_decoded_stream_size = default_max_decoded_stream_size;
    std::uint64_t max_total_decoded_content_size = default_max_total_decoded_content_size;
    std::uint64_t max_form_invocations = default_max_form_invocations;
    std::uint64_t max_object_count = default_max_object_count;
    std::uint64_t max_reference_depth = default_max_reference_depth;
    std::uint64_t max_xref_revisions = default_max_xref_revisions;
    std::uint64_t max_table_span = default_max_table_span;
    std::uint64_t max_table_grid_rows = default_max_table_grid_rows;
    std::uint64_t max_table_grid_columns = default_max_table_grid_columns;
    std::uint64_t max_table_grid_cells = default_max_table_grid_cells;
    std::uint64_t max_unicode_cmap_mappings = default_max_unicode_cmap_mappings;

    // Every field at the largest value: no limit can be reached.
    static constexpr SafetyLimits unlimited() {
        constexpr auto m = std::numeric_limits<std::uint64_t>::max();
        // The initialiser is positional: the twelve copies of m fill the twelve fields in
        // declaration order, so a new field without another m keeps its default here.
        return SafetyLimits{m, m, m, m, m, m, m, m, m, m, m, m};
    }

    // Compares all fields, so limits == SafetyLimits::unlimited() tells whether no cap is in
    // force.
    friend bool operator==(const SafetyLimits&, const SafetyLimits&) = default;
};

// Saturating arithmetic for counters and sizes.
constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    // Unsigned addition wraps modulo 2^64, and a wrapped sum is always smaller than a: max plus 1
    // gives 0, which is below max, so max is returned instead.
    const std::uint64_t sum = a + b;
    return sum < a ? std::numeric_limits<std::uint64_t>::max() : sum;
}

}  // namespace vaskel
