/*
 * Implements the reference-following helpers: resolve walks one chain with a Visited set and a
 * depth counter, resolve_optional turns every error but the depth error into absence,
 * resolved_entry applies that to one dictionary key, and the typed readers narrow its result
 * through resolved_as. Visited keeps the ids of one chain inline until it outgrows its array.
 */
#include "engine/object_resolution.hpp"

#include <algorithm>

#include "engine/text.hpp"

namespace vaskel {

std::string object_id_text(PdfObjectId id) { return format("{} {}", id.object_number, id.generation); }

bool Visited::contains(PdfObjectId id) const {
    // Once spilled, overflow_ holds every id, the first eight included, so only it is searched.
    if (spilled_) return std::find(overflow_.begin(), overflow_.end(), id) != overflow_.end();
    return std::find(inline_.begin(), inline_.begin() + static_cast<std::ptrdiff_t>(count_), id) !=
           inline_.begin() + static_cast<std::ptrdiff_t>(count_);
}

bool Visited::insert(PdfObjectId id) {
    if (contains(id)) return false;
    if (spilled_) {
        overflow_.push_back(id);
    } else if (count_ < inline_capacity) {
        inline_[count_++] = id;
    } else {
        // Spilling happens on the ninth id: the eight inline ids are copied over first, so
        // insertion order is kept and inline_ is no longer read.
        overflow_.reserve(2 * inline_capacity);
        overflow_.assign(inline_.begin(), inline_.end());
        overflow_.push_back(id);
        spilled_ = true;
    }
    return true;
}

Result<const pdf::Object*> resolve(const pdf::Document& document, const pdf::Object& object, std::uint64_t max_depth) {
    const pdf::Object* current = &object;
    Visited visited;
    std::uint64_t followed = 0;
    // Example with max_depth 2: A refers to B, B refers to direct C; A and B are each followed
    // once, followed ends at 2 and C is returned. With max_depth 1 the check on B fails. A direct
    // object needs no lookup and is returned even with max_depth 0.
    while (const auto* reference = current->as<pdf::Reference>()) {
        // A chain that returns to an id it already passed would never end:
        // it is treated like a chain that is too long.
        if (!visited.insert(to_pdf_object_id(reference->id))) {
            return std::unexpected(PdfError::reference_depth(max_depth));
        }
        // This lookup would follow reference number `followed + 1`.
        if (followed >= max_depth) return std::unexpected(PdfError::reference_depth(max_depth));
        // An id that is not in the table gives nullptr here; the optional helpers turn the
        // resulting error into absence.
        const pdf::Object* target = document.find(reference->id);
        if (target == nullptr) return std::unexpected(PdfError::unexpected_object("missing indirect object"));
        ++followed;
        current = target;
    }
    return current;
}

Result<const pdf::Object*> resolve_optional(const pdf::Document& document, const pdf::Object& object,
                                            std::uint64_t max_depth) {
    auto resolved = resolve(document, object, max_depth);
    // Any other error, which from resolve is the missing-object case, becomes a successful
    // nullptr; the depth error and successes go through unchanged.
    if (!resolved && resolved.error().kind != PdfError::Kind::ReferenceDepth) return nullptr;
    return resolved;
}

Result<const pdf::Object*> resolved_entry(const pdf::Document& document, const pdf::Dictionary& dictionary,
                                          std::string_view key, std::uint64_t max_depth) {
    const pdf::Object* value = dictionary.get(key);
    if (value == nullptr) return nullptr;
    return resolve_optional(document, *value, max_depth);
}

bool contains_key(const pdf::Dictionary& dictionary, std::string_view key) {
    const pdf::Object* value = dictionary.get(key);
    return value != nullptr && !value->is_null();
}

namespace {

// The resolved entry as a `T`, or nullptr when it is missing or of another type.
template <class T>
Result<const T*> resolved_as(const pdf::Document& document, const pdf::Dictionary& dictionary, std::string_view key,
                             std::uint64_t max_depth) {
    VASKEL_TRY(entry, resolved_entry(document, dictionary, key, max_depth));
    if (*entry == nullptr) return nullptr;
    return (*entry)->as<T>();
}

}  // namespace

Result<std::optional<bool>> resolved_bool(const pdf::Document& document, const pdf::Dictionary& dictionary,
                                          std::string_view key, std::uint64_t max_depth) {
    VASKEL_TRY(value, resolved_as<bool>(document, dictionary, key, max_depth));
    if (*value == nullptr) return std::nullopt;
    return **value;
}

Result<std::optional<std::string_view>> resolved_name(const pdf::Document& document, const pdf::Dictionary& dictionary,
                                                      std::string_view key, std::uint64_t max_depth) {
    VASKEL_TRY(name, resolved_as<pdf::Name>(document, dictionary, key, max_depth));
    if (*name == nullptr) return std::nullopt;
    return std::string_view((*name)->bytes);
}

Result<std::optional<std::int64_t>> resolved_integer(const pdf::Document& document, const pdf::Dictionary& dictionary,
                                                     std::string_view key, std::uint64_t max_depth) {
    VASKEL_TRY(value, resolved_as<std::int64_t>(document, dictionary, key, max_depth));
    if (*value == nullptr) return std::nullopt;
    return **value;
}

Result<bool> has_non_empty_string_entry(const pdf::Document& document, const pdf::Dictionary& dictionary,
                                        std::string_view key, std::uint64_t max_depth) {
    VASKEL_TRY(string, resolved_as<pdf::String>(document, dictionary, key, max_depth));
    // An empty string and a missing or non-string entry both give false.
    return *string != nullptr && !(*string)->bytes.empty();
}

std::optional<double> object_number(const pdf::Object& object) {
    // Integers are converted to double; reals are widened from float, which is exact.
    if (const auto* integer = object.as<std::int64_t>()) return static_cast<double>(*integer);
    if (const auto* real = object.as<float>()) return static_cast<double>(*real);
    return std::nullopt;
}

}  // namespace vaskel
