#pragma once
// Where the test documents live (VASKEL_SOURCE_DIR is the source tree the
// build was configured from) and how a test reads one.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace test_inputs {

// tests/data/real: documents written by real producers.
inline std::filesystem::path real_documents() { return std::filesystem::path(VASKEL_SOURCE_DIR) / "tests" / "data" / "real"; }

// tests/cpp/data/<name>: the byte fixtures of the C++ tests.
inline std::filesystem::path cpp_data(const std::string& name) {
    return std::filesystem::path(VASKEL_SOURCE_DIR) / "tests" / "cpp" / "data" / name;
}

// The whole file; empty when it cannot be opened.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace test_inputs
