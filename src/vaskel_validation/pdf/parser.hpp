#pragma once
// Objects from tokens: direct objects and indirect objects ("N G obj ...
// endobj", streams included).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "pdf/object.hpp"
#include "pdf/error.hpp"

namespace vaskel::pdf {

// Arrays and dictionaries nested deeper than this are rejected, so that the
// shape of hostile input cannot grow the parser's work stack without bound.
inline constexpr std::size_t max_nesting = 512;

// A non-owning reference to a callable, for callbacks that must not allocate.
template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
public:
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef>)
    FunctionRef(F&& f)  // NOLINT: implicit by design
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* object, Args... args) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(object))(std::forward<Args>(args)...);
          }) {}

    R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

private:
    void* object_;
    R (*call_)(void*, Args...);
};

}  // namespace vaskel::pdf

namespace vaskel::pdf::detail {

// Value of an indirect /Length: nullopt when it cannot be resolved (yet).
using LengthLookup = FunctionRef<std::optional<std::int64_t>(ObjectId)>;

// Work space of the parser, reusable from one parse to the next so that a
// loader parsing many objects does not allocate it again for each. Nested
// parses may share it: each leaves it as it found it.
struct ParseScratch {
    struct Frame {
        bool is_dict = false;
        bool has_key = false;
        std::size_t start = 0;  // offset of the opening token
        std::size_t first = 0;  // index of the container's first item or entry
        std::string key;        // dictionary key waiting for its value
    };
    std::vector<Frame> frames;
    std::vector<Object> items;
    std::vector<DictEntry> entries;
};

struct ParsedObject {
    Object object;
    std::size_t end = 0;  // offset just after the object's last token
};

// Parses one direct object starting at `pos` (leading whitespace and
// comments skipped). Errors are Syntax errors whose message names the offset.
ReaderResult<ParsedObject> parse_direct(std::string_view text, std::size_t pos, ParseScratch* scratch = nullptr);

struct ObjectHeader {
    ObjectId id;
    std::size_t start = 0;  // offset of the object number
    std::size_t body = 0;   // offset just after "obj"
};

// Reads "N G obj" at `pos`, after optional whitespace. Numbers are plain
// digits; N must fit 32 bits and G 16 bits.
std::optional<ObjectHeader> read_object_header(std::string_view input, std::size_t pos);

// Parses the object after a header: its value, a stream when the value is a
// dictionary followed by "stream", and an optional "endobj".
//
// Stream data: /Length (direct, or indirect through `lookup`) is used when
// the data it spans is followed, after optional whitespace, by "endstream".
// Otherwise the data runs up to the first "endstream" after it, without the
// end-of-line marker before that keyword. Both modes of the reader accept
// this, since a wrong /Length is common and the data is still well defined.
// A missing "endobj" is accepted too: the object is complete without it.
ReaderResult<ParsedObject> parse_indirect_body(std::string_view input, const ObjectHeader& header,
                                               const LengthLookup& lookup, ParseScratch* scratch = nullptr);

}  // namespace vaskel::pdf::detail
