// The content-stream tokenizer and operation parser over the bytes of one
// content stream.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "content_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (std::size_t position = 0; position < bytes.size();) {
        const auto token = vaskel::next_content_token(bytes, position);
        if (!token || token->end <= position) break;
        position = token->end;
    }
    const auto inline_images = vaskel::tokenize_inline_images(bytes);
    (void)vaskel::content_syntax_is_balanced(inline_images.ordinary_content);
    vaskel::ContentExecutionSummary summary;
    vaskel::inspect_content_syntax_limits(bytes, "fuzz", summary);
    const std::string normalized = vaskel::normalize_digit_suffixed_operators(inline_images.ordinary_content);
    if (const auto operations = vaskel::parse_content_operations(normalized)) {
        for (const auto& operand : operations->operands) {
            vaskel::collect_content_object_limit_findings(operand, "fuzz", summary);
        }
    }
    return 0;
}
