/*
 * Measures PDF values against fixed numeric and size limits and turns the collected object ids
 * into conformance failures. Values come either from the raw parser through collect_value_findings
 * or from the reader's objects through collect_reader_value_findings. Both walk nested arrays and
 * dictionaries with an explicit stack, measure each scalar, and append the enclosing object's id
 * to one list per limit in an ObjectLimitsSummary, with repeated dictionary keys reduced to their
 * last value by last_entries. validate_object_limits runs afterwards, choosing the PDF/A-1 or
 * PDF/A-2/3 lists and adding content-stream operand findings gathered elsewhere.
 */
#include "syntax/object_limits.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "content/content.hpp"
#include "syntax/syntax.hpp"
#include "engine/rules.hpp"

namespace vaskel {

namespace {

// --- limits -------------------------------------------------------------------

constexpr std::int64_t min_integer = std::numeric_limits<std::int32_t>::min();
// Integers must fit the signed 32-bit range, -2147483648 to 2147483647 inclusive.
constexpr std::int64_t max_integer = std::numeric_limits<std::int32_t>::max();
// PDF/A-1 bounds real magnitudes at 32767; PDF/A-2/3 allow far more but also set a nonzero minimum
// magnitude.
constexpr double max_real_pdfa_1 = 32767.0;
constexpr double max_real_pdfa_2 = 3.403e38;
constexpr double min_real_pdfa_2 = 1.175e-38;
constexpr std::uint64_t max_string_pdfa_1 = 65535;
// The PDF/A-2/3 string limit is the smaller one: a 40000-byte string fails only under PDF/A-2/3,
// while a 70000-byte string fails under both.
constexpr std::uint64_t max_string_pdfa_2 = 32767;
constexpr std::uint64_t max_name = 127;
constexpr std::uint64_t max_array = 8191;
constexpr std::uint64_t max_dictionary = 4095;
constexpr std::uint64_t max_indirect_objects = 8388607;

// --- rules ----------------------------------------------------------------------

constexpr FixedRule integer_range{"PDFA1B-INTEGER-RANGE-001",
                                        "an integer is outside the inclusive PDF/A-1 range"};
constexpr FixedRule real_range{"PDFA1B-REAL-RANGE-001", "a real number is outside the inclusive PDF/A range"};
constexpr FixedRule string_length{"PDFA1B-STRING-LENGTH-001", "a string exceeds the PDF/A string-length limit"};
constexpr FixedRule name_length{"PDFA1B-NAME-LENGTH-001", "a name exceeds the 127-byte PDF/A-1 limit"};
constexpr FixedRule array_length{"PDFA1B-ARRAY-LENGTH-001", "an array exceeds the 8,191-entry PDF/A-1 limit"};
constexpr FixedRule dictionary_length{"PDFA1B-DICTIONARY-LENGTH-001",
                                            "a dictionary exceeds the 4,095-entry PDF/A-1 limit"};
constexpr FixedRule real_minimum{"PDFA1B-REAL-MINIMUM-001",
                                       "a real number is nonzero but closer to zero than the PDF/A-2/3 minimum"};
constexpr FixedRule indirect_object_count{"PDFA1B-INDIRECT-OBJECT-COUNT-001",
                                                "the document exceeds the 8,388,607 indirect-object PDF/A-1 limit"};

// --- measurement ------------------------------------------------------------------

template <class Integer>
void measure_integer(Integer value, PdfObjectId id, ObjectLimitsSummary& summary) {
    // The template lets wider raw integers be compared without narrowing first; 2147483648 is out
    // of range and 2147483647 is not.
    if (value < min_integer || value > max_integer) summary.out_of_range_integers.push_back(id);
}

void measure_real(double value, PdfObjectId id, ObjectLimitsSummary& summary) {
    const bool finite = std::isfinite(value);
    const double magnitude = std::fabs(value);
    // NaN and infinity fail both maxima. Example: 40000.0 fails only PDF/A-1; 1e-40 is an
    // underflow for PDF/A-2/3; 0.0 never underflows.
    if (!finite || magnitude > max_real_pdfa_1) summary.out_of_range_reals.push_back(id);
    if (!finite || magnitude > max_real_pdfa_2) summary.out_of_range_reals_pdfa_2.push_back(id);
    if (finite && value != 0.0 && magnitude < min_real_pdfa_2) summary.underflow_reals_pdfa_2.push_back(id);
}

void measure_string(std::uint64_t length, PdfObjectId id, ObjectLimitsSummary& summary) {
    if (length > max_string_pdfa_1) summary.overlong_strings.push_back(id);
    if (length > max_string_pdfa_2) summary.overlong_strings_pdfa_2.push_back(id);
}

void measure_name(std::uint64_t length, PdfObjectId id, ObjectLimitsSummary& summary) {
    if (length > max_name) summary.overlong_names.push_back(id);
}

void measure_array(std::uint64_t size, PdfObjectId id, ObjectLimitsSummary& summary) {
    if (size > max_array) summary.oversized_arrays.push_back(id);
}

// The caller counts only non-null entries, so null-valued keys do not push a dictionary over the
// limit.
void measure_dictionary(std::uint64_t non_null_entries, PdfObjectId id, ObjectLimitsSummary& summary) {
    if (non_null_entries > max_dictionary) summary.oversized_dictionaries.push_back(id);
}

// The reader keeps every pair of a dictionary in file order; as for raw
// values, only the last value of a key counts.
// The entries of a dictionary as a reader sees them: one per key, holding the
// value written last, in the order the keys first appear. Duplicate keys are
// rare, so small dictionaries are searched directly and only large ones pay
// for a map.
template <class Entry>
std::vector<const Entry*> last_entries(const std::vector<Entry>& all) {
    // The pointers point into all and stay valid only while it is alive and unchanged.
    std::vector<const Entry*> entries;
    entries.reserve(all.size());
    // At 32 entries or fewer the kept pointers are scanned linearly; larger dictionaries use a
    // key-to-slot map.
    constexpr std::size_t direct_search_limit = 32;
    if (all.size() <= direct_search_limit) {
        for (const Entry& entry : all) {
            auto same = std::find_if(entries.begin(), entries.end(), [&](const Entry* e) { return e->key == entry.key; });
            if (same == entries.end()) {
                entries.push_back(&entry);
            } else {
                *same = &entry;
            }
        }
        return entries;
    }
    std::unordered_map<std::string_view, std::size_t> slot;
    slot.reserve(all.size());
    for (const Entry& entry : all) {
        // The map stores a slot index, so a later duplicate replaces the value in place and the
        // key keeps its first position: keys A, B, A give [second A, B].
        auto [it, inserted] = slot.try_emplace(entry.key, entries.size());
        if (inserted) {
            entries.push_back(&entry);
        } else {
            entries[it->second] = &entry;
        }
    }
    return entries;
}

std::vector<const pdf::DictEntry*> last_reader_entries(const pdf::Dictionary& dictionary) {
    return last_entries(dictionary.entries);
}

// Containers are walked with an explicit stack, so nesting depth costs no
// call stack.
void measure_reader_dictionary(const pdf::Dictionary& dictionary, PdfObjectId id, ObjectLimitsSummary& summary,
                               std::vector<const pdf::Object*>& pending) {
    const auto entries = last_reader_entries(dictionary);
    std::uint64_t non_null = 0;
    for (const pdf::DictEntry* entry : entries) {
        // Every value is still pushed for measuring, null or not; only the count skips nulls.
        if (!entry->value.is_null()) ++non_null;
        pending.push_back(&entry->value);
    }
    measure_dictionary(non_null, id, summary);
}

}  // namespace

// The hex-string walk in findings uses this too, so both walks see the same entries.
std::vector<const RawDictionaryEntry*> last_raw_entries(const RawDictionary& dictionary) {
    return last_entries(dictionary.entries);
}

void collect_value_findings(const RawValue& value, PdfObjectId object_id, ObjectLimitsSummary& summary) {
    std::vector<const RawValue*> pending{&value};
    while (!pending.empty()) {
        const RawValue& current = *pending.back();
        pending.pop_back();
        // Each offending value appends the enclosing object's id, so one object can appear several
        // times in a list and count as several checks.
        if (const auto* integer = current.as<RawInteger>()) {
            measure_integer(integer->value, object_id, summary);
        } else if (const auto* real = current.as<RawReal>()) {
            measure_real(real->value, object_id, summary);
        } else if (const auto* string = current.as<RawString>()) {
            // Strings are measured by decoded_length rather than by the bytes as written.
            measure_string(string->decoded_length, object_id, summary);
        } else if (const auto* name = current.as<RawName>()) {
            measure_name(name->bytes.size(), object_id, summary);
        } else if (const auto* array = current.as<RawArray>()) {
            // A container's own size is checked here; its children are measured as they come off
            // the stack.
            measure_array(array->items.size(), object_id, summary);
            for (const RawValue& item : array->items) pending.push_back(&item);
        } else if (const auto* dictionary = current.as<RawDictionary>()) {
            const auto entries = last_raw_entries(*dictionary);
            std::uint64_t non_null = 0;
            for (const RawDictionaryEntry* entry : entries) {
                if (!entry->value.is<RawNull>()) ++non_null;
                pending.push_back(&entry->value);
            }
            measure_dictionary(non_null, object_id, summary);
        }
    }
}

void collect_reader_value_findings(const pdf::Object& value, PdfObjectId object_id, ObjectLimitsSummary& summary) {
    std::vector<const pdf::Object*> pending{&value};
    while (!pending.empty()) {
        const pdf::Object& current = *pending.back();
        pending.pop_back();
        // Reader integers are 64-bit and reader reals are float, widened to double before the
        // shared checks.
        if (const auto* integer = current.as<std::int64_t>()) {
            measure_integer(*integer, object_id, summary);
        } else if (const auto* real = current.as<float>()) {
            measure_real(static_cast<double>(*real), object_id, summary);
        } else if (const auto* string = current.as<pdf::String>()) {
            measure_string(string->bytes.size(), object_id, summary);
        } else if (const auto* name = current.as<pdf::Name>()) {
            measure_name(name->bytes.size(), object_id, summary);
        } else if (const auto* array = current.as<pdf::Array>()) {
            measure_array(array->items.size(), object_id, summary);
            for (const pdf::Object& item : array->items) pending.push_back(&item);
        } else if (const auto* dictionary = current.as<pdf::Dictionary>()) {
            measure_reader_dictionary(*dictionary, object_id, summary, pending);
        } else if (const auto* stream = current.as<pdf::Stream>()) {
            // Only a stream's dictionary is measured, not its data.
            measure_reader_dictionary(stream->dict, object_id, summary, pending);
        }
    }
}

bool too_many_indirect_objects(const pdf::Document& document) {
    std::uint64_t in_use = 0;
    for (const auto& [number, entry] : document.xref) {
        // Entries of every type except Free count, not just the InUse entries that inspect walks.
        if (entry.type != pdf::XrefEntry::Type::Free) ++in_use;
    }
    return in_use > max_indirect_objects;
}

void validate_object_limits(ValidationProfile profile, const ObjectLimitsSummary& summary,
                            const ContentExecutionSummary& content, ValidationFailures& sink) {
    if (profile == ValidationProfile::PdfUa1) return;
    const bool pdfa_1 = is_pdfa1(profile);

    // Values of the file's objects.
    aggregate_object_ids(summary.out_of_range_integers, integer_range.id, integer_range.message, sink);
    // PDF/A-1 uses the 32767 real maximum and the 65535 string limit; other profiles use the
    // PDF/A-2/3 lists.
    aggregate_object_ids(pdfa_1 ? summary.out_of_range_reals : summary.out_of_range_reals_pdfa_2, real_range.id,
                         real_range.message, sink);
    aggregate_object_ids(pdfa_1 ? summary.overlong_strings : summary.overlong_strings_pdfa_2, string_length.id,
                         string_length.message, sink);
    aggregate_object_ids(summary.overlong_names, name_length.id, name_length.message, sink);
    // Array and dictionary sizes are PDF/A-1 rules only.
    if (pdfa_1) {
        aggregate_object_ids(summary.oversized_arrays, array_length.id, array_length.message, sink);
        aggregate_object_ids(summary.oversized_dictionaries, dictionary_length.id, dictionary_length.message, sink);
    }

    // Operands of content streams, worded by the content walk.
    aggregate_failures_with_location(content.out_of_range_integers, integer_range.id, std::nullopt, sink);
    if (pdfa_1) {
        aggregate_failures_with_location(content.out_of_range_reals, real_range.id, std::nullopt, sink);
        aggregate_failures_with_location(content.overlong_strings, string_length.id, std::nullopt, sink);
    } else {
        aggregate_failures_with_location(content.out_of_range_reals_pdfa_2, real_range.id, std::nullopt, sink);
        aggregate_failures_with_location(content.overlong_strings_pdfa_2, string_length.id, std::nullopt, sink);
    }
    aggregate_failures_with_location(content.overlong_names, name_length.id, std::nullopt, sink);

    // PDF/A-2 and 3 bound reals from below as well: one failure for both sources.
    if (!pdfa_1 && (!summary.underflow_reals_pdfa_2.empty() || !content.underflow_reals_pdfa_2.empty())) {
        // Example: two underflowing reals in objects and one in a content stream give one failure
        // and two extra checks; the object named is the first from the objects list, else the
        // first of the content list's distinct() entries.
        const std::optional<PdfObjectId> object_id = !summary.underflow_reals_pdfa_2.empty()
                                                         ? std::optional(summary.underflow_reals_pdfa_2.front())
                                                         : content.underflow_reals_pdfa_2.distinct().front().object_id;
        sink.push(failure(real_minimum.id, real_minimum.message, object_id, FailureCategory::Conformance));
        sink.add_checks(summary.underflow_reals_pdfa_2.size() + content.underflow_reals_pdfa_2.size() - 1);
    }

    // A single failure naming no object and adding no extra checks.
    if (summary.too_many_indirect_objects) {
        sink.push(failure(indirect_object_count.id, indirect_object_count.message, std::nullopt,
                          FailureCategory::Conformance));
    }
}

}  // namespace vaskel
