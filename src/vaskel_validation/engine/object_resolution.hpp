#pragma once
// Safe access to PDF objects: following indirect references with a bounded
// chain length and cycle detection, typed reads of dictionary entries, and
// the object identity used by failures and summaries.
//
// Conventions shared by every helper here:
// - A reference to an object that is not in the object table is "absent" for
//   the optional helpers and an UnexpectedObject error for `resolve`.
// - A reference chain longer than `max_depth`, or one that comes back to an
//   object already met in the same chain, is a ReferenceDepth error; it is
//   the only error the optional helpers pass on.
// - A typed helper reads a value of the wrong type as absent, never as an
//   error.
// - Returned pointers and views point into the document or into the object
//   or dictionary passed in; they live as long as those do.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/error.hpp"
#include "engine/model.hpp"
#include "pdf/object.hpp"
#include "pdf/reader.hpp"

namespace vaskel {

inline PdfObjectId to_pdf_object_id(pdf::ObjectId id) { return PdfObjectId{id.number, id.generation}; }
inline pdf::ObjectId to_reader_object_id(PdfObjectId id) { return pdf::ObjectId{id.object_number, id.generation}; }

// The id an entry refers to, when it is a reference; absent for direct
// objects and for no entry at all.
inline std::optional<PdfObjectId> reference_id(const pdf::Object* object) {
    const auto* reference = object != nullptr ? object->as<pdf::Reference>() : nullptr;
    if (reference == nullptr) return std::nullopt;
    return to_pdf_object_id(reference->id);
}
inline std::optional<PdfObjectId> reference_id(const pdf::Object& object) { return reference_id(&object); }

// "{object_number} {generation}", the form used in messages.
std::string object_id_text(PdfObjectId id);

// The ids met while following one reference chain. Chains are short, so the
// first 8 ids live inline (no allocation); a ninth moves them to a vector.
// Membership is a linear search.
class Visited {
public:
    static constexpr std::size_t inline_capacity = 8;

    // Adds `id`; returns false (and changes nothing) when it is already present.
    bool insert(PdfObjectId id);
    bool contains(PdfObjectId id) const;
    std::size_t size() const { return spilled_ ? overflow_.size() : count_; }

private:
    std::array<PdfObjectId, inline_capacity> inline_{};
    std::size_t count_ = 0;
    bool spilled_ = false;
    std::vector<PdfObjectId> overflow_;
};

// Identifies a resource in the maps that inspectors build. Every indirect
// key orders before every direct key; indirect keys order by id, direct keys
// by the bytes of their text.
struct ResourceKey {
    struct Indirect {
        PdfObjectId id;
        friend auto operator<=>(const Indirect&, const Indirect&) = default;
    };
    struct Direct {
        std::string text;  // chosen by the inspector that builds the map
        friend auto operator<=>(const Direct&, const Direct&) = default;
    };

    // The alternative order of the variant gives the indirect-first ordering.
    std::variant<Indirect, Direct> value;

    static ResourceKey indirect(PdfObjectId id) { return ResourceKey{Indirect{id}}; }
    static ResourceKey direct(std::string text) { return ResourceKey{Direct{std::move(text)}}; }

    bool is_indirect() const { return std::holds_alternative<Indirect>(value); }
    const PdfObjectId* indirect_id() const {
        const auto* k = std::get_if<Indirect>(&value);
        return k != nullptr ? &k->id : nullptr;
    }
    const std::string* direct_text() const {
        const auto* k = std::get_if<Direct>(&value);
        return k != nullptr ? &k->text : nullptr;
    }

    friend auto operator<=>(const ResourceKey&, const ResourceKey&) = default;
};

// Follows references from `object` until a non-reference object is reached.
// A non-reference object is returned as is (a pointer to `object` itself).
// Never returns nullptr on success.
// Errors: ReferenceDepth(max_depth) when more than `max_depth` references
// would be followed or the chain meets an id twice; UnexpectedObject
// ("missing indirect object") when a referenced object does not exist.
Result<const pdf::Object*> resolve(const pdf::Document& document, const pdf::Object& object, std::uint64_t max_depth);

// As `resolve`, but a missing object gives nullptr (absent); only the depth
// error is passed on.
Result<const pdf::Object*> resolve_optional(const pdf::Document& document, const pdf::Object& object,
                                            std::uint64_t max_depth);

// The entry `key` of `dictionary` resolved with `resolve_optional`: nullptr
// when the key is missing or its target does not exist.
Result<const pdf::Object*> resolved_entry(const pdf::Document& document, const pdf::Dictionary& dictionary,
                                          std::string_view key, std::uint64_t max_depth);

// True when `key` is present and its direct value is not null; a reference
// counts as present without being followed.
bool contains_key(const pdf::Dictionary& dictionary, std::string_view key);

// The entry resolved, when it is a boolean.
Result<std::optional<bool>> resolved_bool(const pdf::Document& document, const pdf::Dictionary& dictionary,
                                          std::string_view key, std::uint64_t max_depth);

// The entry resolved, when it is a name: a view of the name bytes.
Result<std::optional<std::string_view>> resolved_name(const pdf::Document& document, const pdf::Dictionary& dictionary,
                                                      std::string_view key, std::uint64_t max_depth);

// The entry resolved, when it is an integer.
Result<std::optional<std::int64_t>> resolved_integer(const pdf::Document& document, const pdf::Dictionary& dictionary,
                                                     std::string_view key, std::uint64_t max_depth);

// True when the entry resolves to a string of at least one byte.
Result<bool> has_non_empty_string_entry(const pdf::Document& document, const pdf::Dictionary& dictionary,
                                        std::string_view key, std::uint64_t max_depth);

// An integer or a real as a number; anything else (a reference included,
// which is not followed) is absent.
std::optional<double> object_number(const pdf::Object& object);

}  // namespace vaskel
