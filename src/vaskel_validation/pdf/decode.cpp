/*
 * Turns a stream dictionary's /Filter and /DecodeParms into filter steps and runs them over raw
 * stream data. Every value may be indirect and is followed through `resolve` with the caller's
 * resolver. `filter_steps` gathers the filter names first and then attaches parameters by
 * position. `decode_stream_data` hands those steps and the size limit to `decode_filters`.
 */
#include "pdf/decode.hpp"

namespace vaskel::pdf {
namespace {

DecodeError invalid(std::string message) { return DecodeError{DecodeErrorKind::Invalid, std::move(message)}; }

// Reads the integer parameters the decoders understand; other entries and
// values of other types are left at their defaults.
FilterParams read_params(const Dictionary& dict, const ObjectResolver& resolver) {
    FilterParams params;
    auto integer = [&](std::string_view key, std::int64_t& field) {
        if (const Object* value = resolve(dict.get(key), resolver)) {
            // A value of any other type, such as a real, leaves the default in place.
            if (const auto* i = value->as<std::int64_t>()) field = *i;
        }
    };
    integer("Predictor", params.predictor);
    integer("Colors", params.colors);
    integer("BitsPerComponent", params.bits_per_component);
    integer("Columns", params.columns);
    integer("EarlyChange", params.early_change);
    return params;
}

}  // namespace

const Object* resolve(const Object* object, const ObjectResolver& resolver) {
    // At most `max_reference_hops` resolver calls are made. If the 32nd lookup still yields a
    // reference, the result is nullptr.
    for (int hop = 0; object != nullptr; ++hop) {
        const auto* ref = object->as<Reference>();
        if (ref == nullptr) return object;
        if (hop >= max_reference_hops) return nullptr;
        object = resolver(ref->id);
    }
    // Reached when the input is null or the resolver returns nullptr for an id.
    return nullptr;
}

DecodeResult<std::vector<FilterStep>> filter_steps(const Dictionary& dict, const ObjectResolver& resolver) {
    std::vector<FilterStep> steps;
    const Object* filter = dict.get("Filter");
    // With no /Filter there are no steps, so the data are used as written.
    if (filter == nullptr) return steps;
    filter = resolve(filter, resolver);
    if (filter == nullptr) return std::unexpected(invalid("/Filter cannot be resolved"));
    if (const auto* name = filter->as<Name>()) {
        steps.push_back(FilterStep{name->bytes, {}});
    } else if (const auto* array = filter->as<Array>()) {
        steps.reserve(array->items.size());
        for (const Object& item : array->items) {
            const Object* value = resolve(&item, resolver);
            const auto* item_name = value != nullptr ? value->as<Name>() : nullptr;
            if (item_name == nullptr) return std::unexpected(invalid("/Filter array holds a value that is not a name"));
            steps.push_back(FilterStep{item_name->bytes, {}});
        }
    } else if (!filter->is_null()) {
        return std::unexpected(invalid("/Filter is neither a name nor an array"));
    }

    const Object* parms = resolve(dict.get("DecodeParms"), resolver);
    if (parms == nullptr || steps.empty()) return steps;
    if (const auto* single = parms->as<Dictionary>()) {
        // A single dictionary applies only to the first filter.
        steps.front().params = read_params(*single, resolver);
    } else if (const auto* array = parms->as<Array>()) {
        // Entries pair with filters by index. Surplus entries are ignored, and an entry that is
        // not a dictionary, such as null, keeps the defaults.
        for (std::size_t i = 0; i < array->items.size() && i < steps.size(); ++i) {
            if (const Object* value = resolve(&array->items[i], resolver)) {
                if (const auto* d = value->as<Dictionary>()) steps[i].params = read_params(*d, resolver);
            }
        }
    }
    return steps;
}

DecodeResult<std::string> decode_stream_data(const Dictionary& dict, std::string_view raw, std::uint64_t limit,
                                             const ObjectResolver& resolver) {
    VASKEL_TRY(steps, filter_steps(dict, resolver));
    return decode_filters(raw, *steps, limit);
}

}  // namespace vaskel::pdf
