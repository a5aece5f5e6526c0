// The content-stream tokenizer and operation parser over the bytes of one
// content stream.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "content/content.hpp"

// Tokens are only read here to exercise the tokenizer, and the loop stops when no token comes back
// or a token ends at or before the current position, so a token that does not move forward cannot
// make the loop spin forever.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (std::size_t position = 0; position < bytes.size();) {
        const auto token = vaskel::next_content_token(bytes, position);
        if (!token || token->end <= position) break;
        position = token->end;
    }
    // The syntax check and the operation parse see only the ordinary content that the inline-image
    // split hands back, while the limit inspection below reads the full bytes.
    const auto inline_images = vaskel::tokenize_inline_images(bytes);
    (void)vaskel::content_syntax_is_balanced(inline_images.ordinary_content);
    vaskel::ContentExecutionSummary summary;
    vaskel::inspect_content_syntax_limits(bytes, "fuzz", summary);
    // The same normalized text feeds the whole parse, the quick parse check and the reader below,
    // so any disagreement between them comes from the parsers and not from different input.
    const std::string normalized = vaskel::normalize_digit_suffixed_operators(inline_images.ordinary_content);
    const auto operations = vaskel::parse_content_operations(normalized);
    if (operations) {
        for (const auto& operand : operations->operands) {
            vaskel::collect_content_object_limit_findings(operand, "fuzz", summary);
        }
    }
    // Long streams are checked by content_operations_parse and then read an
    // operation at a time: both must agree with the whole parse.
    if (vaskel::content_operations_parse(normalized) != operations.has_value()) __builtin_trap();
    if (operations) {
        vaskel::ContentOperationReader reader(normalized);
        std::size_t count = 0;
        // The reader must yield the same operators with the same operand counts, in the same
        // order, as the whole parse; an extra operation is caught by the bound on count, and a
        // missing one by the check after the loop.
        while (reader.next() == vaskel::ContentOperationReader::Step::Operation) {
            if (count >= operations->operations.size() || reader.op() != operations->operations[count].op ||
                reader.operands().size() != operations->operations[count].count) {
                __builtin_trap();
            }
            ++count;
        }
        if (count != operations->operations.size()) __builtin_trap();
    }
    return 0;
}
