// The whole validation of a byte string: both pipelines. The first input byte
// picks the profile (or none: the profile the document declares); the rest is
// the file.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/validation.hpp"

namespace {

vaskel::ValidationOptions fuzz_options(std::optional<vaskel::ValidationProfile> profile) {
    vaskel::ValidationOptions options;
    options.profile = profile;
    // Smaller than the defaults so that each input stays fast; the limits
    // themselves are what is under test, not their size.
    options.limits.max_decoded_stream_size = 8u << 20;
    options.limits.max_total_decoded_content_size = 64u << 20;
    return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    constexpr std::size_t profile_count = std::size(vaskel::all_profiles);
    const std::size_t pick = data[0] % (profile_count + 1);
    std::optional<vaskel::ValidationProfile> profile;
    if (pick < profile_count) profile = vaskel::all_profiles[pick];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto options = fuzz_options(profile);
    (void)vaskel::validate_bytes_with_mode(bytes, profile, options, vaskel::ValidationMode::Exhaustive);
    (void)vaskel::validate_bytes_lazy(bytes, profile, options);
    return 0;
}
