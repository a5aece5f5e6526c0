// Stream filter decoders: Flate (zlib), LZW, ASCIIHex, ASCII85, RunLength,
// the TIFF and PNG predictors, and the chain that runs them.
//
// Decoders produce their output through a ChunkWriter: bytes are gathered in
// a small fixed buffer and handed to the BoundedSink a chunk at a time, so the
// hot loops make no per-byte calls across translation units, and the sink
// (the only buffer that grows) never holds more than its limit. A chunk that
// would pass the limit is refused whole and the decoder stops at once with
// "limit exceeded"; no partial result is ever returned.

#include "pdf/filters.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>

namespace vaskel::pdf {

DecodeError limit_exceeded_error() { return DecodeError{DecodeErrorKind::LimitExceeded, "limit exceeded"}; }

bool BoundedSink::append(std::string_view bytes) {
    if (bytes.size() > remaining()) return false;
    data_.append(bytes);
    return true;
}

bool BoundedSink::push(char byte) {
    if (data_.size() >= limit_) return false;
    data_.push_back(byte);
    return true;
}

void BoundedSink::reserve(std::uint64_t expected) {
    const std::uint64_t wanted = std::min(expected, limit_);
    if (wanted > data_.capacity() && wanted <= data_.max_size()) data_.reserve(static_cast<std::size_t>(wanted));
}

namespace {

DecodeError invalid(std::string message) { return DecodeError{DecodeErrorKind::Invalid, std::move(message)}; }

// Expected output sizes are only a hint for the first allocation; the cap
// keeps a large input with an unlimited sink from reserving far ahead of the
// data actually produced (growth beyond it is amortised by the string).
constexpr std::uint64_t reserve_cap = std::uint64_t{1} << 26;

void reserve_for(BoundedSink& sink, std::uint64_t input_size, std::uint64_t factor) {
    const std::uint64_t estimate =
        input_size > reserve_cap / factor ? reserve_cap : input_size * factor + 64;
    sink.reserve(estimate);
}

// Gathers output in a fixed buffer and passes it to the sink in chunks.
class ChunkWriter {
public:
    static constexpr std::size_t capacity = 16384;

    explicit ChunkWriter(BoundedSink& sink) : sink_(sink) {}

    bool put(unsigned char byte) {
        if (used_ == capacity && !flush()) return false;
        buffer_[used_++] = static_cast<char>(byte);
        return true;
    }

    bool fill(std::size_t count, unsigned char byte) {
        while (count > 0) {
            if (used_ == capacity && !flush()) return false;
            const std::size_t n = std::min(count, capacity - used_);
            std::memset(buffer_.data() + used_, byte, n);
            used_ += n;
            count -= n;
        }
        return true;
    }

    bool write(std::string_view bytes) {
        if (bytes.size() >= capacity) return flush() && sink_.append(bytes);
        if (bytes.size() > capacity - used_ && !flush()) return false;
        std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
        return true;
    }

    // Contiguous room for `count` bytes (count <= capacity), or nullptr when
    // the buffered output could not be passed on.
    unsigned char* claim(std::size_t count) {
        if (count > capacity - used_ && !flush()) return nullptr;
        auto* at = reinterpret_cast<unsigned char*>(buffer_.data() + used_);
        used_ += count;
        return at;
    }

    bool flush() {
        const bool ok = sink_.append(std::string_view(buffer_.data(), used_));
        used_ = 0;
        return ok;
    }

private:
    BoundedSink& sink_;
    std::size_t used_ = 0;
    std::array<char, capacity> buffer_;
};

// White-space characters of the file format: NUL, HT, LF, FF, CR, SP.
constexpr bool is_pdf_whitespace(unsigned char c) {
    return c == 0x20 || c == 0x0A || c == 0x0D || c == 0x09 || c == 0x0C || c == 0x00;
}

// ---------------------------------------------------------------- Flate

struct InflateGuard {
    z_stream* stream;
    ~InflateGuard() { inflateEnd(stream); }
};

// ---------------------------------------------------------------- LZW

struct LzwEntry {
    std::uint16_t prefix;   // code of the string without its last byte
    std::uint16_t length;   // number of bytes in the string
    std::uint8_t last;      // last byte of the string
    std::uint8_t first;     // first byte of the string
};

constexpr std::uint32_t lzw_clear = 256;
constexpr std::uint32_t lzw_end = 257;
constexpr std::uint32_t lzw_first_free = 258;
constexpr std::uint32_t lzw_table_size = 4096;

// ---------------------------------------------------------------- hex digits

constexpr std::array<signed char, 256> make_hex_table() {
    std::array<signed char, 256> t{};
    for (auto& v : t) v = -1;
    for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<signed char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) t[c] = static_cast<signed char>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<signed char>(c - 'A' + 10);
    return t;
}
constexpr auto hex_value = make_hex_table();

// Filter names are written into messages with the #xx escapes names use in
// files, so a message stays printable ASCII whatever bytes the name holds.
std::string printable_name(std::string_view name) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(std::min<std::size_t>(name.size(), 128) + 1);
    out.push_back('/');
    for (std::size_t i = 0; i < name.size() && out.size() < 128; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c > 0x20 && c < 0x7F && c != '#') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('#');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

// ---------------------------------------------------------------- predictors

// Bounds that keep every row-size product far inside 64 bits
// (32 * 16 * (2^31 - 1) bits per row).
constexpr std::int64_t max_colors = 32;
constexpr std::int64_t max_columns = INT32_MAX;

unsigned char paeth(unsigned char a, unsigned char b, unsigned char c) {
    const int p = int{a} + int{b} - int{c};
    const int pa = p > a ? p - a : a - p;
    const int pb = p > b ? p - b : b - p;
    const int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Undoes one PNG row in place. `row` holds `len` filtered bytes, `prior` the
// decoded previous row (nullptr for the first row, which has an all-zero
// predecessor), `bpp` the distance to the corresponding byte on the left.
bool unfilter_png_row(unsigned type, unsigned char* row, const unsigned char* prior, std::size_t len,
                      std::size_t bpp) {
    const std::size_t lead = std::min(bpp, len);
    switch (type) {
    case 0:
        return true;
    case 1:
        for (std::size_t i = bpp; i < len; ++i) row[i] = static_cast<unsigned char>(row[i] + row[i - bpp]);
        return true;
    case 2:
        if (prior != nullptr)
            for (std::size_t i = 0; i < len; ++i) row[i] = static_cast<unsigned char>(row[i] + prior[i]);
        return true;
    case 3:
        if (prior != nullptr) {
            for (std::size_t i = 0; i < lead; ++i) row[i] = static_cast<unsigned char>(row[i] + (prior[i] >> 1));
            for (std::size_t i = bpp; i < len; ++i)
                row[i] = static_cast<unsigned char>(row[i] + ((unsigned{row[i - bpp]} + prior[i]) >> 1));
        } else {
            for (std::size_t i = bpp; i < len; ++i) row[i] = static_cast<unsigned char>(row[i] + (row[i - bpp] >> 1));
        }
        return true;
    case 4:
        if (prior != nullptr) {
            // With nothing on the left, Paeth picks the byte above.
            for (std::size_t i = 0; i < lead; ++i) row[i] = static_cast<unsigned char>(row[i] + prior[i]);
            for (std::size_t i = bpp; i < len; ++i)
                row[i] = static_cast<unsigned char>(row[i] + paeth(row[i - bpp], prior[i], prior[i - bpp]));
        } else {
            // Above and upper-left are zero: Paeth picks the byte on the left.
            for (std::size_t i = bpp; i < len; ++i) row[i] = static_cast<unsigned char>(row[i] + row[i - bpp]);
        }
        return true;
    default:
        return false;
    }
}

// Undoes the TIFF horizontal differencing of one row in place. `len` may be
// short for the final row; only samples held entirely in it are decoded.
void untiff_row(unsigned char* row, std::size_t len, std::size_t colors, unsigned bpc, std::uint64_t samples) {
    if (bpc == 8) {
        for (std::size_t i = colors; i < len; ++i) row[i] = static_cast<unsigned char>(row[i] + row[i - colors]);
        return;
    }
    if (bpc == 16) {
        const std::size_t count = len / 2;
        for (std::size_t s = colors; s < count; ++s) {
            const unsigned left = (unsigned{row[2 * (s - colors)]} << 8) | row[2 * (s - colors) + 1];
            const unsigned value = ((unsigned{row[2 * s]} << 8) | row[2 * s + 1]) + left;
            row[2 * s] = static_cast<unsigned char>(value >> 8);
            row[2 * s + 1] = static_cast<unsigned char>(value);
        }
        return;
    }
    // 1, 2 or 4 bits: samples never straddle a byte.
    const std::uint64_t count = std::min<std::uint64_t>(samples, std::uint64_t{len} * 8 / bpc);
    const unsigned mask = (1u << bpc) - 1;
    const auto sample_at = [&](std::uint64_t s) {
        const std::uint64_t bit = s * bpc;
        const unsigned shift = 8 - bpc - static_cast<unsigned>(bit & 7);
        return (unsigned{row[bit >> 3]} >> shift) & mask;
    };
    for (std::uint64_t s = colors; s < count; ++s) {
        const unsigned value = (sample_at(s) + sample_at(s - colors)) & mask;
        const std::uint64_t bit = s * bpc;
        const unsigned shift = 8 - bpc - static_cast<unsigned>(bit & 7);
        unsigned char& byte = row[bit >> 3];
        byte = static_cast<unsigned char>((byte & ~(mask << shift)) | (value << shift));
    }
}

DecodeResult<std::string> bounded_copy(std::string_view input, std::uint64_t limit) {
    if (input.size() > limit) return std::unexpected(limit_exceeded_error());
    return std::string(input);
}

}  // namespace

DecodeResult<std::string> decode_flate(std::string_view input, std::uint64_t limit) {
    BoundedSink sink(limit);
    reserve_for(sink, input.size(), 4);

    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return std::unexpected(invalid("FlateDecode: cannot initialise the decompressor"));
    InflateGuard guard{&zs};

    std::array<unsigned char, 32768> chunk;
    std::size_t fed = 0;  // input bytes handed to zlib so far
    for (;;) {
        if (zs.avail_in == 0 && fed < input.size()) {
            const std::size_t n = std::min<std::size_t>(input.size() - fed, UINT_MAX);
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + fed));
            zs.avail_in = static_cast<uInt>(n);
            fed += n;
        }
        zs.next_out = chunk.data();
        zs.avail_out = static_cast<uInt>(chunk.size());
        const int ret = inflate(&zs, Z_NO_FLUSH);
        const std::size_t produced = chunk.size() - zs.avail_out;
        if (produced > 0 && !sink.append(std::string_view(reinterpret_cast<const char*>(chunk.data()), produced)))
            return std::unexpected(limit_exceeded_error());
        switch (ret) {
        case Z_STREAM_END:
            // Bytes after the end of the compressed data (often an end-of-line
            // counted in /Length) are not part of the stream.
            return sink.take();
        case Z_OK:
            break;
        case Z_BUF_ERROR:
            // No progress was possible with a fresh output buffer: zlib wants
            // more input. When none is left, the data ended early.
            if (zs.avail_in == 0 && fed < input.size()) break;
            return std::unexpected(invalid("FlateDecode: compressed data ends before its end marker"));
        case Z_NEED_DICT:
            return std::unexpected(invalid("FlateDecode: data requires a preset dictionary"));
        case Z_MEM_ERROR:
            return std::unexpected(invalid("FlateDecode: out of memory"));
        default:
            return std::unexpected(invalid(std::string("FlateDecode: corrupt data (") +
                                           (zs.msg != nullptr ? zs.msg : "unknown error") + ")"));
        }
    }
}

DecodeResult<std::string> decode_lzw(std::string_view input, std::int64_t early_change, std::uint64_t limit) {
    if (early_change != 0 && early_change != 1)
        return std::unexpected(invalid("LZWDecode: EarlyChange must be 0 or 1, not " + std::to_string(early_change)));
    const auto early = static_cast<std::uint32_t>(early_change);

    BoundedSink sink(limit);
    reserve_for(sink, input.size(), 4);
    ChunkWriter out(sink);

    auto table = std::make_unique<std::array<LzwEntry, lzw_table_size>>();
    auto& t = *table;
    for (std::uint32_t c = 0; c < 256; ++c)
        t[c] = LzwEntry{0, 1, static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c)};

    std::uint32_t next = lzw_first_free;
    unsigned width = 9;
    std::uint32_t previous = lzw_table_size;  // none: just after a clear code (or at the start)

    std::uint32_t bits = 0;  // bit buffer, most significant bits first
    unsigned bit_count = 0;
    std::size_t pos = 0;
    for (;;) {
        while (bit_count < width && pos < input.size()) {
            bits = (bits << 8) | static_cast<unsigned char>(input[pos++]);
            bit_count += 8;
        }
        // Running out of data without an end code ends the stream; leftover
        // bits shorter than a code are padding.
        if (bit_count < width) break;
        const std::uint32_t code = (bits >> (bit_count - width)) & ((1u << width) - 1);
        bit_count -= width;

        if (code == lzw_clear) {
            next = lzw_first_free;
            width = 9;
            previous = lzw_table_size;
            continue;
        }
        if (code == lzw_end) break;

        if (previous == lzw_table_size) {
            if (code >= 256) return std::unexpected(invalid("LZWDecode: code " + std::to_string(code) +
                                                            " is not defined at the start of a table"));
        } else {
            if (code > next)
                return std::unexpected(invalid("LZWDecode: code " + std::to_string(code) + " is not yet defined"));
            if (next < lzw_table_size) {
                // When the code is the one being defined, its string is the
                // previous string followed by that string's own first byte.
                const std::uint8_t last = code == next ? t[previous].first : t[code].first;
                t[next] = LzwEntry{static_cast<std::uint16_t>(previous),
                                   static_cast<std::uint16_t>(t[previous].length + 1), last, t[previous].first};
                ++next;
            }
        }

        const LzwEntry& entry = t[code];
        unsigned char* dest = out.claim(entry.length);
        if (dest == nullptr) return std::unexpected(limit_exceeded_error());
        std::uint32_t c = code;
        for (std::size_t i = entry.length; i-- > 0;) {
            dest[i] = t[c].last;
            c = t[c].prefix;
        }
        previous = code;

        const std::uint32_t reach = next + early;
        width = reach >= 2048 ? 12 : reach >= 1024 ? 11 : reach >= 512 ? 10 : 9;
    }
    if (!out.flush()) return std::unexpected(limit_exceeded_error());
    return sink.take();
}

DecodeResult<std::string> decode_ascii_hex(std::string_view input, std::uint64_t limit) {
    BoundedSink sink(limit);
    sink.reserve(input.size() / 2 + 1);
    ChunkWriter out(sink);
    int high = -1;  // pending first digit of a pair
    for (const char ch : input) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '>') break;
        const int v = hex_value[c];
        if (v < 0) {
            if (is_pdf_whitespace(c)) continue;
            return std::unexpected(invalid("ASCIIHexDecode: invalid character 0x" +
                                           std::string{"0123456789ABCDEF"[c >> 4], "0123456789ABCDEF"[c & 15]}));
        }
        if (high < 0) {
            high = v;
        } else {
            if (!out.put(static_cast<unsigned char>((high << 4) | v))) return std::unexpected(limit_exceeded_error());
            high = -1;
        }
    }
    // An odd final digit stands for its pair followed by 0.
    if (high >= 0 && !out.put(static_cast<unsigned char>(high << 4))) return std::unexpected(limit_exceeded_error());
    if (!out.flush()) return std::unexpected(limit_exceeded_error());
    return sink.take();
}

DecodeResult<std::string> decode_ascii85(std::string_view input, std::uint64_t limit) {
    BoundedSink sink(limit);
    reserve_for(sink, input.size() / 5 + 1, 4);
    ChunkWriter out(sink);

    std::uint64_t value = 0;
    unsigned count = 0;  // digits in the current group
    const auto emit = [&](unsigned bytes) {
        unsigned char* dest = out.claim(bytes);
        if (dest == nullptr) return false;
        for (unsigned i = 0; i < bytes; ++i) dest[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
        return true;
    };

    for (std::size_t i = 0; i < input.size(); ++i) {
        const auto c = static_cast<unsigned char>(input[i]);
        if (c >= '!' && c <= 'u') {
            value = value * 85 + (c - '!');
            if (++count == 5) {
                if (value > 0xFFFFFFFFu) return std::unexpected(invalid("ASCII85Decode: group exceeds 2^32 - 1"));
                if (!emit(4)) return std::unexpected(limit_exceeded_error());
                value = 0;
                count = 0;
            }
        } else if (c == 'z') {
            if (count != 0) return std::unexpected(invalid("ASCII85Decode: 'z' inside a group"));
            if (!out.fill(4, 0)) return std::unexpected(limit_exceeded_error());
        } else if (c == '~') {
            std::size_t j = i + 1;
            while (j < input.size() && is_pdf_whitespace(static_cast<unsigned char>(input[j]))) ++j;
            if (j < input.size() && input[j] != '>')
                return std::unexpected(invalid("ASCII85Decode: '~' not followed by '>'"));
            break;
        } else if (!is_pdf_whitespace(c)) {
            return std::unexpected(invalid("ASCII85Decode: invalid character 0x" +
                                           std::string{"0123456789ABCDEF"[c >> 4], "0123456789ABCDEF"[c & 15]}));
        }
    }
    if (count == 1) return std::unexpected(invalid("ASCII85Decode: final group of a single digit"));
    if (count > 1) {
        // A final group of n digits is completed with 'u' and yields n - 1 bytes.
        const unsigned bytes = count - 1;
        for (; count < 5; ++count) value = value * 85 + 84;
        if (value > 0xFFFFFFFFu) return std::unexpected(invalid("ASCII85Decode: group exceeds 2^32 - 1"));
        if (!emit(bytes)) return std::unexpected(limit_exceeded_error());
    }
    if (!out.flush()) return std::unexpected(limit_exceeded_error());
    return sink.take();
}

DecodeResult<std::string> decode_run_length(std::string_view input, std::uint64_t limit) {
    BoundedSink sink(limit);
    reserve_for(sink, input.size(), 2);
    ChunkWriter out(sink);
    std::size_t pos = 0;
    while (pos < input.size()) {
        const auto length = static_cast<unsigned char>(input[pos++]);
        if (length == 128) break;
        if (length < 128) {
            const std::size_t n = std::size_t{length} + 1;
            if (n > input.size() - pos) return std::unexpected(invalid("RunLengthDecode: literal run cut short"));
            if (!out.write(input.substr(pos, n))) return std::unexpected(limit_exceeded_error());
            pos += n;
        } else {
            if (pos >= input.size()) return std::unexpected(invalid("RunLengthDecode: repeat run without its byte"));
            const auto byte = static_cast<unsigned char>(input[pos++]);
            if (!out.fill(257 - std::size_t{length}, byte)) return std::unexpected(limit_exceeded_error());
        }
    }
    if (!out.flush()) return std::unexpected(limit_exceeded_error());
    return sink.take();
}

DecodeResult<std::string> apply_predictor(std::string input, const FilterParams& params, std::uint64_t limit) {
    const std::int64_t predictor = params.predictor;
    if (predictor == 1) {
        if (input.size() > limit) return std::unexpected(limit_exceeded_error());
        return input;
    }
    if (predictor != 2 && (predictor < 10 || predictor > 15))
        return std::unexpected(invalid("Predictor " + std::to_string(predictor) + " is not defined"));
    if (params.colors < 1 || params.colors > max_colors)
        return std::unexpected(invalid("Predictor: Colors " + std::to_string(params.colors) + " out of range"));
    const std::int64_t bpc = params.bits_per_component;
    if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16)
        return std::unexpected(invalid("Predictor: BitsPerComponent " + std::to_string(bpc) + " not allowed"));
    if (params.columns < 1 || params.columns > max_columns)
        return std::unexpected(invalid("Predictor: Columns " + std::to_string(params.columns) + " out of range"));

    const auto colors = static_cast<std::uint64_t>(params.colors);
    const auto bits_per_pixel = colors * static_cast<std::uint64_t>(bpc);
    const std::uint64_t samples = colors * static_cast<std::uint64_t>(params.columns);
    const std::uint64_t row_bytes = (bits_per_pixel * static_cast<std::uint64_t>(params.columns) + 7) / 8;
    auto* data = reinterpret_cast<unsigned char*>(input.data());
    const std::size_t size = input.size();

    if (predictor == 2) {
        // Same size out as in; rows are decoded in place.
        if (size > limit) return std::unexpected(limit_exceeded_error());
        for (std::size_t start = 0; start < size;) {
            const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(row_bytes, size - start));
            untiff_row(data + start, len, static_cast<std::size_t>(colors), static_cast<unsigned>(bpc), samples);
            start += len;
        }
        return input;
    }

    // PNG: every row is a filter-type byte followed by row_bytes bytes. Rows
    // are decoded in place, each moved down over the type bytes before it;
    // the output start of a row never passes its input start, and the
    // previous decoded row lies wholly before it.
    const std::size_t bpp = static_cast<std::size_t>(std::max<std::uint64_t>(1, (bits_per_pixel + 7) / 8));
    std::size_t in = 0;
    std::size_t out = 0;
    const unsigned char* prior = nullptr;
    while (in < size) {
        const unsigned type = data[in++];
        // A final row may be short; whatever bytes it has are decoded.
        const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(row_bytes, size - in));
        if (out + len > limit) return std::unexpected(limit_exceeded_error());
        unsigned char* row = data + out;
        std::memmove(row, data + in, len);
        if (!unfilter_png_row(type, row, prior, len, bpp))
            return std::unexpected(invalid("Predictor: PNG row filter type " + std::to_string(type) + " is not defined"));
        prior = row;
        in += len;
        out += len;
    }
    input.resize(out);
    return input;
}

DecodeResult<std::string> decode_filters(std::string_view raw, std::span<const FilterStep> steps,
                                         std::uint64_t limit) {
    if (steps.empty()) return bounded_copy(raw, limit);
    std::string current;
    bool have_current = false;  // false while the input is still `raw`
    for (const FilterStep& step : steps) {
        const std::string_view in = have_current ? std::string_view(current) : raw;
        const std::string_view name = step.name;
        DecodeResult<std::string> result;
        bool predicted = false;
        if (name == "FlateDecode" || name == "Fl") {
            result = decode_flate(in, limit);
            predicted = true;
        } else if (name == "LZWDecode" || name == "LZW") {
            result = decode_lzw(in, step.params.early_change, limit);
            predicted = true;
        } else if (name == "ASCIIHexDecode" || name == "AHx") {
            result = decode_ascii_hex(in, limit);
        } else if (name == "ASCII85Decode" || name == "A85") {
            result = decode_ascii85(in, limit);
        } else if (name == "RunLengthDecode" || name == "RL") {
            result = decode_run_length(in, limit);
        } else if (name == "Crypt") {
            // Decryption happens before the chain runs; here only the
            // identity crypt filter remains.
            if (in.size() > limit) return std::unexpected(limit_exceeded_error());
            if (!have_current) {
                current.assign(raw);
                have_current = true;
            }
            continue;
        } else {
            return std::unexpected(
                DecodeError{DecodeErrorKind::Unsupported, "unsupported filter " + printable_name(name)});
        }
        if (!result) return std::unexpected(std::move(result.error()));
        if (predicted && step.params.predictor != 1) {
            result = apply_predictor(std::move(*result), step.params, limit);
            if (!result) return std::unexpected(std::move(result.error()));
        }
        current = std::move(*result);
        have_current = true;
    }
    return current;
}

}  // namespace vaskel::pdf
