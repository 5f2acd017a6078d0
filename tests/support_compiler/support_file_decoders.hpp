// Decoders of the support files that the tests read back, written from the file layouts
// independently of the section compilers' own encoders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zebu_test {

// Little-endian fields of file bytes.
std::int32_t i32_at(const std::string& bytes, std::size_t at);
int i16_at(const std::string& bytes, std::size_t at);

// The texts of messages 1 to the highest number, or nothing when an entry points outside the
// text area the header gives.
std::optional<std::vector<std::string>> decode_messages(const std::string& file);
// The commands of a vocabulary file in tree order ("index path"), or nothing when a link
// leaves the records the header counts.
std::optional<std::vector<std::string>> decode_commands(const std::string& file);

// The number of leading items of the reference that the decoded list holds, when it is
// exactly such a beginning (the rest given as filler); -1 otherwise.
int complete_prefix(const std::vector<std::string>& decoded,
                    const std::vector<std::string>& reference, const std::string& filler,
                    bool fixed_size);

} // namespace zebu_test
