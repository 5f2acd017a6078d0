// The instruction set of the post-processor machine, described once: for every opcode byte its
// assembler mnemonic and the form of the inline operand that follows it. The interpreter, the
// assembler and the disassembler all read this table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelv {

enum class operand_form : std::uint8_t { none, slot, address, short_int, real, text };

struct opcode_info {
    std::string_view mnemonic;
    operand_form form;
};

// Opcodes the interpreter and the tools refer to by name.
namespace op {
inline constexpr std::uint8_t done = 3;
inline constexpr std::uint8_t real = 4;
inline constexpr std::uint8_t zero = 5;
inline constexpr std::uint8_t go_to = 6;
inline constexpr std::uint8_t call = 7;
inline constexpr std::uint8_t prt_string = 8;
inline constexpr std::uint8_t ret = 14;
inline constexpr std::uint8_t if_false = 23;
inline constexpr std::uint8_t int_short = 53;
inline constexpr std::uint8_t push_variable = 128;   // 128..191: push variable (code - 128)
inline constexpr std::uint8_t push_sequence = 142;   // N increment added to variable 14, push it
inline constexpr std::uint8_t push_parameter = 149;  // parameter table read, index variable 22
inline constexpr std::uint8_t store_variable = 192;  // 192..255: pop into variable (code - 192)
inline constexpr std::uint8_t store_parameter = 213; // parameter table store, index variable 22
} // namespace op

// The table entry of an opcode byte.
const opcode_info& opcode_at(std::uint8_t code);

// The opcode whose mnemonic is `mnemonic`, or -1 when no opcode has that name.
int find_opcode(std::string_view mnemonic);

// Size in bytes of an operand of the given form; for text operands `length_byte` is the byte
// right after the opcode (the text length), otherwise it is ignored.
std::size_t operand_size(operand_form form, std::uint8_t length_byte);

} // namespace kelv
