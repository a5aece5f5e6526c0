#pragma once
// The errors of the PDF object reader, apart from the reader itself so that
// the lexer, the parser and the filters can name them without the loader.

#include <cstdint>
#include <expected>
#include <string>
#include <utility>

namespace vaskel::pdf {

enum class ReaderErrorKind : std::uint8_t {
    MalformedIndirectObject,  // an in-use entry does not hold the announced "N G obj", or its object is unreadable
    MemoryLimit,              // a stream the reader had to decode grew beyond the decompression limit
    Syntax,                   // anything else: no header, unreadable cross-reference data, ...
};

struct ReaderError {
    ReaderErrorKind kind = ReaderErrorKind::Syntax;
    std::string message;
};

template <class T>
using ReaderResult = std::expected<T, ReaderError>;

// The reference depth the reader follows when its caller names none.
inline constexpr std::uint64_t default_max_reference_depth = 256;

}  // namespace vaskel::pdf

// Evaluates `expr` (any std::expected) into `var`; an error returns from the calling
// function, which must return an std::expected with the same error type.
#define VASKEL_TRY(var, expr) \
    auto var = (expr);        \
    if (!var) return std::unexpected(std::move(var.error()))

