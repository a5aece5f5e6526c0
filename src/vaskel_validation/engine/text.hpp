#pragma once
// Small text helpers shared by the report and the object text forms.

#include <charconv>
#include <cstddef>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <utf8proc.h>

namespace vaskel {

// The UTF-8 sequence starting at `position` (inside `bytes`): `length` is
// the length its first byte announces (0 for a byte that starts none),
// `valid` how many of its bytes are well formed, the first included (an
// overlong form, a surrogate or a value above U+10FFFF fails at the second
// byte; the end of the bytes cuts it short).
struct Utf8Sequence {
    std::size_t length = 0;
    std::size_t valid = 0;
    bool complete() const { return length != 0 && valid == length; }
};
Utf8Sequence utf8_sequence_at(std::string_view bytes, std::size_t position);

// Bytes as UTF-8, each maximal invalid subsequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
void append_utf8(std::string& out, char32_t code_point);

// Calls `visit` with each code point of UTF-8 text, an invalid or cut
// sequence giving U+FFFD for one byte, until `visit` returns false.
template <class Visit>
void for_each_code_point(std::string_view text, Visit&& visit) {
    const auto* data = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    const auto size = static_cast<utf8proc_ssize_t>(text.size());
    for (utf8proc_ssize_t i = 0; i < size;) {
        utf8proc_int32_t code_point = 0xFFFD;
        utf8proc_ssize_t length = utf8proc_iterate(data + i, size - i, &code_point);
        if (length <= 0) {
            code_point = 0xFFFD;
            length = 1;
        }
        if (!visit(static_cast<std::int32_t>(code_point))) return;
        i += length;
    }
}

// Message templates: each "{}" in `pattern` is replaced by the next argument
// (integers in decimal, texts as they are). The standard library of our
// compiler has no std::format.
namespace detail {
std::string substitute(std::string_view pattern, std::initializer_list<std::string_view> args);
}

inline std::string to_text(std::string_view text) { return std::string(text); }
inline std::string to_text(const std::string& text) { return text; }
inline std::string to_text(const char* text) { return std::string(text); }
inline std::string to_text(char c) { return std::string(1, c); }
template <std::integral T>
    requires(!std::same_as<T, char> && !std::same_as<T, bool>)
std::string to_text(T value) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end);
}

template <class... Args>
std::string format(std::string_view pattern, const Args&... args) {
    const std::string texts[] = {to_text(args)..., std::string()};
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return detail::substitute(pattern, {std::string_view(texts[I])...});
    }(std::make_index_sequence<sizeof...(Args)>());
}

// A text in double quotes with escapes, and a list of such texts in
// brackets, as messages show declared values.
std::string quoted_text(std::string_view text);
std::string quoted_list(const std::vector<std::string>& values);

}  // namespace vaskel
