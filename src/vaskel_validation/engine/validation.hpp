#pragma once
// The two pipeline entry points and what they share.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/error.hpp"
#include "engine/report.hpp"
#include "engine/rule_driver.hpp"

namespace vaskel {

ValidationResult<ValidationReport> validate_bytes_with_mode(std::string_view bytes,
                                                            std::optional<ValidationProfile> profile,
                                                            const ValidationOptions& options, ValidationMode mode);
ValidationResult<ComplianceResult> validate_bytes_lazy(std::string_view bytes, std::optional<ValidationProfile> profile,
                                                       const ValidationOptions& options);

// Reads a whole file under the input-size limit.
ValidationResult<std::string> read_file(const std::filesystem::path& path, const SafetyLimits& limits);

}  // namespace vaskel
