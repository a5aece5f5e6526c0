// vaskel_pdf_dump [--tolerant] FILE: loads FILE with the object reader (strict mode,
// default limits) and prints its object table as JSON, so that tests can
// compare it with another reader. Every value is written losslessly by type:
//
//   {"t":"null"}  {"t":"bool","v":true}  {"t":"int","v":12}
//   {"t":"real","v":0.1}            the 32-bit value, widened exactly to a double
//   {"t":"name","v":"<hex>"}        the decoded name bytes
//   {"t":"string","v":"<hex>","hex":false}
//   {"t":"array","v":[...]}
//   {"t":"dict","v":[["<hex key>", value], ...]}   entries in file order, duplicates kept
//   {"t":"stream","dict":[...],"raw":"<hex>"}      dictionary entries and the raw data
//   {"t":"ref","v":[number, generation]}
//
// Output: {"version", "trailer", "objects":[{"id":[n,g],"value","stream"}]}
// where "stream" is the hex of the decoded data, null for objects that are
// not streams, or {"error": kind, "message": text} when decoding failed.
// Exits with 1 and the reason on stderr when the file cannot be loaded.

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include <nlohmann/json.hpp>

#include "pdf/reader.hpp"
#include "syntax/raw_scan.hpp"

namespace {

using nlohmann::ordered_json;
namespace pdf = vaskel::pdf;

std::string to_hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 0xF]);
    }
    return out;
}

ordered_json encode(const pdf::Object& object);

ordered_json encode_entries(const pdf::Dictionary& dict) {
    ordered_json entries = ordered_json::array();
    for (const auto& entry : dict.entries) entries.push_back(ordered_json::array({to_hex(entry.key), encode(entry.value)}));
    return entries;
}

ordered_json encode(const pdf::Object& object) {
    return std::visit(
        [](const auto& v) -> ordered_json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, pdf::Null>) {
                return {{"t", "null"}};
            } else if constexpr (std::is_same_v<T, bool>) {
                return {{"t", "bool"}, {"v", v}};
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return {{"t", "int"}, {"v", v}};
            } else if constexpr (std::is_same_v<T, float>) {
                return {{"t", "real"}, {"v", static_cast<double>(v)}};
            } else if constexpr (std::is_same_v<T, pdf::Name>) {
                return {{"t", "name"}, {"v", to_hex(v.bytes)}};
            } else if constexpr (std::is_same_v<T, pdf::String>) {
                return {{"t", "string"}, {"v", to_hex(v.bytes)}, {"hex", v.is_hex}};
            } else if constexpr (std::is_same_v<T, pdf::Array>) {
                ordered_json items = ordered_json::array();
                for (const auto& item : v.items) items.push_back(encode(item));
                return {{"t", "array"}, {"v", std::move(items)}};
            } else if constexpr (std::is_same_v<T, pdf::Dictionary>) {
                return {{"t", "dict"}, {"v", encode_entries(v)}};
            } else if constexpr (std::is_same_v<T, pdf::Stream>) {
                return {{"t", "stream"}, {"dict", encode_entries(v.dict)}, {"raw", to_hex(v.raw)}};
            } else {
                static_assert(std::is_same_v<T, pdf::Reference>);
                return {{"t", "ref"}, {"v", ordered_json::array({v.id.number, v.id.generation})}};
            }
        },
        object.value);
}

const char* error_kind_name(pdf::DecodeErrorKind kind) {
    switch (kind) {
        case pdf::DecodeErrorKind::LimitExceeded: return "limit_exceeded";
        case pdf::DecodeErrorKind::Unsupported: return "unsupported";
        case pdf::DecodeErrorKind::Invalid: return "invalid";
    }
    return "unknown";
}

ordered_json decoded_stream(const pdf::Document& document, const pdf::Object& object, std::uint64_t limit) {
    const auto* stream = object.as<pdf::Stream>();
    if (stream == nullptr) return nullptr;
    auto decoded = pdf::decode_stream(document, *stream, limit);
    if (!decoded) return {{"error", error_kind_name(decoded.error().kind)}, {"message", decoded.error().message}};
    return to_hex(*decoded);
}

}  // namespace

int main(int argc, char** argv) {
    const bool tolerant = argc == 3 && std::string_view(argv[1]) == "--tolerant";
    if (argc != 2 && !tolerant) {
        std::cerr << "usage: vaskel_pdf_dump [--tolerant] FILE\n";
        return 2;
    }
    const char* path = argv[argc - 1];
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::cerr << "cannot open " << path << "\n";
        return 1;
    }
    const std::string input{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};

    // Strict by default; --tolerant reads the way the validator's last
    // attempt does, with the raw scan's index of object headers.
    pdf::LoadOptions options;
    std::vector<std::pair<pdf::ObjectId, std::uint64_t>> headers;
    if (tolerant) {
        auto scan = vaskel::scan_raw_index(input, vaskel::SafetyLimits{});
        if (scan) headers = vaskel::object_header_index(input, *scan);
        options.strict = false;
        options.header_index = &headers;
    }
    auto document = pdf::load(input, options);
    if (!document) {
        std::cerr << document.error().message << "\n";
        return 1;
    }

    ordered_json objects = ordered_json::array();
    for (const auto& [id, value] : document->objects) {
        ordered_json entry;
        entry["id"] = ordered_json::array({id.number, id.generation});
        entry["value"] = encode(value);
        entry["stream"] = decoded_stream(*document, value, options.max_decoded_stream_size);
        objects.push_back(std::move(entry));
    }

    ordered_json out;
    out["version"] = document->version;
    out["trailer"] = {{"t", "dict"}, {"v", encode_entries(document->trailer)}};
    out["objects"] = std::move(objects);
    // The header version comes from the file and may hold any byte: replace
    // what is not UTF-8 rather than fail.
    std::cout << out.dump(-1, ' ', false, ordered_json::error_handler_t::replace) << "\n";
    return std::cout.good() ? 0 : 1;
}
