// UTF-8 checks: outside text (command output, file names) is never trusted to be valid.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qw::Utf8 {

bool isValid(std::string_view text);
// Every invalid sequence replaced by U+FFFD.
std::string sanitized(std::string_view bytes);

struct CodePoint {
    char32_t value;
    std::size_t length;  // in bytes
};
// The well-formed sequence starting at byte `at` of `text`; nothing where the bytes there are ill-formed.
std::optional<CodePoint> decodedAt(std::string_view text, std::size_t at);

}  // namespace qw::Utf8
