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
#include "metadata/metadata.hpp"

namespace vaskel {

ValidationResult<ValidationReport> validate_bytes_with_mode(std::string_view bytes,
                                                            std::optional<ValidationProfile> profile,
                                                            const ValidationOptions& options, ValidationMode mode);
ValidationResult<ComplianceResult> validate_bytes_lazy(std::string_view bytes, std::optional<ValidationProfile> profile,
                                                       const ValidationOptions& options);

// What a document is like before any inspector runs, read through the
// preparation a validation starts with (so the same loading and limit
// errors end it): the profiles its XMP identification declares, schema by
// schema, and how it could be read.
struct DocumentExamination {
    ValidationResult<DeclaredProfiles> declared;
    // The cross-reference chain could not be read and was rebuilt from the
    // object headers found in the file (a damaged or cut-short file).
    bool xref_rebuilt = false;
    // The reader loaded a repaired copy of the input.
    bool repaired = false;
    // Encrypted, and the content cannot be read without a password.
    bool needs_password = false;
};
ValidationResult<DocumentExamination> examine_bytes(std::string_view bytes, const SafetyLimits& limits);

// Reads a whole file under the input-size limit.
ValidationResult<std::string> read_file(const std::filesystem::path& path, const SafetyLimits& limits);

}  // namespace vaskel
