#pragma once
// The compact JSON form of a report.

#include <string>

#include "engine/report.hpp"

namespace vaskel {

std::string to_json(const ValidationReport& report);
// A path as text: bytes that are not valid UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace vaskel
