// Every stage a fuzz target drives, over real inputs: the inputs that once
// crashed, hung or exhausted memory (tests/cpp/data/regressions, most found
// by the fuzz targets in fuzz/; the documents themselves, without the
// fuzzer's profile byte), the documents of real producers (tests/data/real)
// and the encrypted documents (tests/cpp/data/encrypted), each whole and
// damaged in a few ways. Each stage must come back with a result or with one
// of the errors it may give; both pipelines must answer alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/validation.hpp"
#include "metadata/xmp.hpp"
#include "pdf/reader.hpp"
#include "syntax/raw_scan.hpp"
#include "syntax/repair.hpp"
#include "test_inputs.hpp"

namespace {

using namespace vaskel;

struct Input {
    std::filesystem::path path;
    bool written_by_a_producer = false;  // a well-formed document that every stage must read
};

std::vector<Input> inputs() {
    std::vector<Input> found;
    const auto add = [&](const std::filesystem::path& directory, bool written_by_a_producer) {
        if (!std::filesystem::is_directory(directory)) return;
        for (const auto& entry : std::filesystem::directory_iterator(directory)) {
            const auto& path = entry.path();
            if (!entry.is_regular_file() || path.filename() == "README.md") continue;
            if (written_by_a_producer && path.extension() != ".pdf") continue;
            found.push_back({path, written_by_a_producer});
        }
    };
    add(test_inputs::cpp_data("regressions"), false);
    add(test_inputs::real_documents(), true);
    add(test_inputs::cpp_data("encrypted"), true);
    std::sort(found.begin(), found.end(), [](const Input& a, const Input& b) { return a.path < b.path; });
    return found;
}

// The input as it is, and damaged: cut in half, without its last
// cross-reference section and trailer, with its middle third zeroed, and with
// every 211th byte after the header changed.
std::vector<std::pair<std::string, std::string>> variants(const std::string& bytes) {
    std::vector<std::pair<std::string, std::string>> out{{"whole", bytes}, {"first half", bytes.substr(0, bytes.size() / 2)}};
    if (const auto xref = bytes.rfind("xref"); xref != std::string::npos) {
        out.emplace_back("without the last xref", bytes.substr(0, xref) + "\n%%EOF\n");
    }
    std::string zeroed = bytes;
    std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 3),
              zeroed.begin() + static_cast<std::ptrdiff_t>(2 * bytes.size() / 3), '\0');
    out.emplace_back("middle third zeroed", std::move(zeroed));
    std::string changed = bytes;
    for (std::size_t i = 105; i < changed.size(); i += 211) changed[i] = static_cast<char>(changed[i] ^ 0x20);
    out.emplace_back("bytes changed", std::move(changed));
    return out;
}

// Strict and tolerant loading, then every stream decoded. Only a reader error
// may come back; a well-formed document loads both ways.
void load_and_decode(std::string_view input, const std::vector<std::pair<pdf::ObjectId, std::uint64_t>>* headers,
                     bool must_load) {
    pdf::LoadOptions options;
    options.strict = headers == nullptr;
    options.header_index = headers;
    const auto document = pdf::load(input, options);
    if (must_load) {
        EXPECT_TRUE(document) << (options.strict ? "strict: " : "tolerant: ") << document.error().message;
    }
    if (!document) return;
    for (const auto& [id, object] : document->objects) {
        if (const auto* stream = std::get_if<pdf::Stream>(&object.value)) {
            (void)pdf::decode_stream(*document, *stream, options.max_decoded_stream_size);
        }
    }
}

std::string profile_name(const std::optional<ValidationProfile>& profile) {
    return profile ? std::string(short_code(*profile)) : "declared";
}

class EveryStage : public ::testing::TestWithParam<Input> {};

TEST_P(EveryStage, ReturnsWithAResultOrAnExpectedError) {
    const Input& input = GetParam();
    const std::string file = test_inputs::read_file(input.path);
    ASSERT_FALSE(file.empty()) << input.path;

    std::vector<std::optional<ValidationProfile>> profiles{std::nullopt};
    profiles.insert(profiles.end(), std::begin(all_profiles), std::end(all_profiles));

    for (const auto& [variant, bytes] : variants(file)) {
        SCOPED_TRACE(variant);
        const bool well_formed = input.written_by_a_producer && variant == "whole";
        const SafetyLimits limits;

        const auto index = scan_raw_index(bytes, limits);
        if (well_formed) {
            EXPECT_TRUE(index) << index.error().message();
        } else if (!index) {
            EXPECT_TRUE(index.error().is_safety_limit()) << index.error().message();
        }
        if (index) {
            const auto repaired = repair_for_reader(bytes, *index);
            if (well_formed) {
                EXPECT_FALSE(repaired) << "a well-formed document needs no repair";
            }
            const auto headers = object_header_index(bytes, *index);
            load_and_decode(bytes, &headers, well_formed);
        }
        load_and_decode(bytes, nullptr, well_formed);
        (void)xmp::parse_xmp(bytes);

        for (const auto& profile : profiles) {
            SCOPED_TRACE("profile " + profile_name(profile));
            ValidationOptions options;
            options.profile = profile;
            const auto report = validate_bytes_with_mode(bytes, profile, options, ValidationMode::Exhaustive);
            const auto lazy = validate_bytes_lazy(bytes, profile, options);

            if (!report) {
                const ValidationErrorKind kind = report.error().classify();
                // Bytes are never read from a file; only a document validated
                // without a profile can lack a usable declaration.
                EXPECT_NE(kind, ValidationErrorKind::InputIo) << report.error().message();
                if (profile) {
                    EXPECT_NE(kind, ValidationErrorKind::Profile) << report.error().message();
                }
                if (well_formed && profile) ADD_FAILURE() << "no report: " << report.error().message();
            }

            // The lazy answer stops at its first failure, so it misses a
            // limit that the full report reaches only after a failure;
            // otherwise the two agree.
            if (!report && !lazy) {
                EXPECT_EQ(lazy.error().message(), report.error().message());
            } else if (!report) {
                EXPECT_EQ(report.error().classify(), ValidationErrorKind::SafetyLimit) << report.error().message();
                EXPECT_TRUE(lazy->failure_found);
            } else if (!lazy) {
                ADD_FAILURE() << "only the lazy pipeline fails: " << lazy.error().message();
            } else {
                EXPECT_EQ(lazy->profile, report->profile);
                EXPECT_EQ(lazy->failure_found, !report->failures.empty());
                EXPECT_EQ(lazy->is_compliant, report->is_compliant);
            }
        }
    }
}

std::string test_name(const ::testing::TestParamInfo<Input>& info) {
    std::string name = info.param.path.parent_path().filename().string() + "_" + info.param.path.stem().string();
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Regressions, EveryStage, ::testing::ValuesIn(inputs()), test_name);

}  // namespace
