// Inputs that once crashed, hung or exhausted memory (most found by the
// fuzz targets in fuzz/): each goes through every stage a fuzz target drives
// and must come back with a result or an error. The files are the documents
// themselves, without the fuzzer's profile byte; every profile is tried.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "metadata/xmp.hpp"
#include "pdf/reader.hpp"
#include "syntax/raw_scan.hpp"
#include "syntax/repair.hpp"
#include "engine/validation.hpp"

namespace {

// The directory sits next to this source file, found through __FILE__. A missing directory yields
// an empty list and a skipped test. Sorting fixes the order that directory_iterator leaves
// unspecified.
std::vector<std::filesystem::path> regression_files() {
    const auto directory = std::filesystem::path(__FILE__).parent_path() / "data" / "regressions";
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(directory)) {
        for (const auto& entry : std::filesystem::directory_iterator(directory)) {
            if (entry.is_regular_file() && entry.path().filename() != "README.md") files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A file that cannot be opened gives an empty string.
std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A non-null header index selects a non-strict load that uses it; null selects a strict load. A
// failed load returns at once, and decode results are discarded because only returning matters.
void load_and_decode(std::string_view input, const std::vector<std::pair<vaskel::pdf::ObjectId, std::uint64_t>>* headers) {
    vaskel::pdf::LoadOptions options;
    options.strict = headers == nullptr;
    options.header_index = headers;
    auto document = vaskel::pdf::load(input, options);
    if (!document) return;
    for (const auto& [id, object] : document->objects) {
        if (const auto* stream = std::get_if<vaskel::pdf::Stream>(&object.value)) {
            (void)vaskel::pdf::decode_stream(*document, *stream, options.max_decoded_stream_size);
        }
    }
}

}  // namespace

TEST(Regressions, EveryStageReturnsOnEachInput) {
    const auto files = regression_files();
    if (files.empty()) GTEST_SKIP() << "no regression inputs";
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        const std::string bytes = read_bytes(path);
        const vaskel::SafetyLimits limits;

        // The non-strict load runs only when the raw scan succeeds. headers lives in this block,
        // so the pointer handed to the load stays valid throughout it.
        if (auto index = vaskel::scan_raw_index(bytes, limits)) {
            (void)vaskel::repair_for_reader(bytes, *index);
            const auto headers = vaskel::object_header_index(bytes, *index);
            load_and_decode(bytes, &headers);
        }
        // The strict load runs for every input, whether or not the scan succeeded.
        load_and_decode(bytes, nullptr);
        (void)vaskel::xmp::parse_xmp(bytes);

        // nullopt comes first, so validation also runs with no profile. Then each profile goes
        // through both exhaustive and lazy validation.
        std::vector<std::optional<vaskel::ValidationProfile>> profiles{std::nullopt};
        profiles.insert(profiles.end(), std::begin(vaskel::all_profiles), std::end(vaskel::all_profiles));
        for (const auto& profile : profiles) {
            vaskel::ValidationOptions options;
            options.profile = profile;
            (void)vaskel::validate_bytes_with_mode(bytes, profile, options, vaskel::ValidationMode::Exhaustive);
            (void)vaskel::validate_bytes_lazy(bytes, profile, options);
        }
    }
}
