// The raw byte scanner and the repair pass that prepares a copy for the reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/limits.hpp"
#include "syntax/raw_scan.hpp"
#include "syntax/repair.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const vaskel::SafetyLimits limits;
    auto index = vaskel::scan_raw_index(input, limits);
    if (!index) return 0;
    (void)vaskel::enforce_object_limit(*index, limits);
    (void)vaskel::object_header_index(input, *index);
    (void)vaskel::repair_for_reader(input, *index);
    return 0;
}
