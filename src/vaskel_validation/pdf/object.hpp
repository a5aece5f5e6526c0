#pragma once
// The object model of the PDF object reader: exactly what the file says,
// keys in file order, strings with their written form, 32-bit reals.

#include <compare>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vaskel::pdf {

struct ObjectId {
    std::uint32_t number = 0;
    std::uint16_t generation = 0;
    friend auto operator<=>(const ObjectId&, const ObjectId&) = default;
};

struct Object;
struct DictEntry;

struct Null {
    friend bool operator==(const Null&, const Null&) = default;
};

// Name bytes with #xx escapes already decoded.
struct Name {
    std::string bytes;
    friend bool operator==(const Name&, const Name&) = default;
};

// String bytes with escapes decoded; `is_hex` keeps the written form.
struct String {
    std::string bytes;
    bool is_hex = false;
    friend bool operator==(const String&, const String&) = default;
};

struct Reference {
    ObjectId id;
    friend bool operator==(const Reference&, const Reference&) = default;
};

struct Array {
    std::vector<Object> items;
    bool operator==(const Array&) const;
};

// Entries in file order. Lookup returns the last value written for a key,
// as a reader that overwrote earlier entries would see it.
struct Dictionary {
    std::vector<DictEntry> entries;

    const Object* get(std::string_view key) const;
    bool contains(std::string_view key) const { return get(key) != nullptr; }
    std::size_t size() const;
    bool operator==(const Dictionary&) const;
};

// Stream data is a view of the input buffer (or of `owned` when the reader
// had to produce new bytes, as decryption does). `data_offset` is where the
// data starts in the input.
struct Stream {
    Dictionary dict;
    std::string_view raw;
    std::uint64_t data_offset = 0;
    std::shared_ptr<const std::string> owned;
    bool operator==(const Stream& other) const { return dict == other.dict && raw == other.raw; }
};

struct Object {
    using Value = std::variant<Null, bool, std::int64_t, float, Name, String, Array, Dictionary, Stream, Reference>;
    Value value;

    Object() = default;
    template <class T>
        requires std::is_constructible_v<Value, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, Object>)
    Object(T&& v) : value(std::forward<T>(v)) {}

    bool is_null() const { return std::holds_alternative<Null>(value); }
    template <class T> bool is() const { return std::holds_alternative<T>(value); }
    template <class T> const T* as() const { return std::get_if<T>(&value); }
    template <class T> T* as() { return std::get_if<T>(&value); }

    // Convenience for the common case of a name compared with ASCII text.
    bool is_name(std::string_view text) const {
        const auto* n = as<Name>();
        return n != nullptr && n->bytes == text;
    }
    friend bool operator==(const Object&, const Object&) = default;
};

struct DictEntry {
    std::string key;  // name bytes, escapes decoded, without the slash
    Object value;
    friend bool operator==(const DictEntry&, const DictEntry&) = default;
};

inline bool Array::operator==(const Array& o) const { return items == o.items; }
inline bool Dictionary::operator==(const Dictionary& o) const { return entries == o.entries; }

inline std::size_t Dictionary::size() const { return entries.size(); }

inline const Object* Dictionary::get(std::string_view key) const {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->key == key) return &it->value;
    }
    return nullptr;
}

}  // namespace vaskel::pdf
