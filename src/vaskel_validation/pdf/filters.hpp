#pragma once
// Stream filter decoders. Every decoder writes into a BoundedSink: reaching
// the output limit stops decoding at once and is reported as LimitExceeded,
// apart from every other decoding failure.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vaskel::pdf {

enum class DecodeErrorKind : std::uint8_t {
    LimitExceeded,  // the output would grow beyond the limit
    Unsupported,    // a filter we do not decode (image codecs, unknown names)
    Invalid,        // corrupt data or parameters
};

struct DecodeError {
    DecodeErrorKind kind = DecodeErrorKind::Invalid;
    std::string message;  // "limit exceeded" for LimitExceeded
};

template <class T>
using DecodeResult = std::expected<T, DecodeError>;

DecodeError limit_exceeded_error();

// Output buffer that never grows beyond `limit` bytes.
class BoundedSink {
public:
    explicit BoundedSink(std::uint64_t limit) : limit_(limit) {}
    // Both return false (and append nothing) when the limit would be passed.
    bool append(std::string_view bytes);
    bool push(char byte);
    // Reserves room for an expected output size, never beyond the limit.
    void reserve(std::uint64_t expected);
    std::uint64_t remaining() const { return limit_ - data_.size(); }
    std::size_t size() const { return data_.size(); }
    const std::string& data() const { return data_; }
    std::string take() { return std::move(data_); }

private:
    std::uint64_t limit_;
    std::string data_;
};

// Parameters of /DecodeParms that the decoders understand; defaults as the
// format defines them.
struct FilterParams {
    std::int64_t predictor = 1;
    std::int64_t colors = 1;
    std::int64_t bits_per_component = 8;
    std::int64_t columns = 1;
    std::int64_t early_change = 1;
};

struct FilterStep {
    std::string name;  // e.g. "FlateDecode"; the inline-image abbreviations are accepted too
    FilterParams params;
};

DecodeResult<std::string> decode_flate(std::string_view input, std::uint64_t limit);
DecodeResult<std::string> decode_lzw(std::string_view input, std::int64_t early_change, std::uint64_t limit);
DecodeResult<std::string> decode_ascii_hex(std::string_view input, std::uint64_t limit);
DecodeResult<std::string> decode_ascii85(std::string_view input, std::uint64_t limit);
DecodeResult<std::string> decode_run_length(std::string_view input, std::uint64_t limit);
// PNG (predictor >= 10) and TIFF (predictor 2) predictors; predictor 1 is the identity.
DecodeResult<std::string> apply_predictor(std::string input, const FilterParams& params, std::uint64_t limit);

// Runs a chain of filters in order; each step's output is bounded by `limit`.
DecodeResult<std::string> decode_filters(std::string_view raw, std::span<const FilterStep> steps, std::uint64_t limit);

}  // namespace vaskel::pdf
