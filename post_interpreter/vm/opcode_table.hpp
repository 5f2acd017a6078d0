// The instruction set of the post-processor machine, described once: KELV_OPCODES lists every
// opcode with a name of its own, its byte, its assembler mnemonic and the form of the inline
// operand that follows it. The enum `op`, the table of all 256 codes and the operand sizes are
// made from that list; the interpreter, the assembler and the disassembler all read them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelv {

enum class operand_form : std::uint8_t { none, slot, address, short_int, real, text };

// X(name, code, mnemonic, operand form). The codes not listed do nothing: below 128 their
// mnemonic is "nop" and the code; 128 to 191 push variable (code - 128), mnemonic "push_v" and
// the variable; 192 to 255 store into variable (code - 192), mnemonic "store_v" and the variable.
// The three variable codes listed here do something else.
#define KELV_OPCODES(X)                                                                            \
    X(draw, 1, "draw", none)                                                                       \
    X(stop, 2, "stop", none)                                                                       \
    X(done, 3, "done", none)                                                                       \
    X(real, 4, "real", real)                                                                       \
    X(zero, 5, "zero", none)                                                                       \
    X(go_to, 6, "goto", address)                                                                   \
    X(call, 7, "call", address)                                                                    \
    X(prt_string, 8, "prt_string", text)                                                           \
    X(tlib, 9, "tlib", text)                                                                       \
    X(error, 10, "error", text)                                                                    \
    X(diag_str, 11, "diag_str", text)                                                              \
    X(negate, 12, "negate", none)                                                                  \
    X(abs, 13, "abs", none)                                                                        \
    X(ret, 14, "return", none)                                                                     \
    X(get, 15, "get", none)                                                                        \
    X(device, 16, "device", none)                                                                  \
    X(toler_min, 17, "toler_min", none)                                                            \
    X(toler_max, 18, "toler_max", none)                                                            \
    X(css_min, 19, "css_min", none)                                                                \
    X(css_max, 20, "css_max", none)                                                                \
    X(rtol, 21, "rtol", none)                                                                      \
    X(rap_feed, 22, "rap_feed", none)                                                              \
    X(if_false, 23, "if", address)                                                                 \
    X(prt_no, 24, "prt_no", none)                                                                  \
    X(ltrl, 25, "ltrl", none)                                                                      \
    X(ninc, 26, "ninc", none)                                                                      \
    X(scale_na, 27, "scale_na", none)                                                              \
    X(misc_params, 28, "misc_params", none)                                                        \
    X(using_format, 29, "using", none)                                                             \
    X(gtool, 30, "gtool", none)                                                                    \
    X(ptool, 31, "ptool", none)                                                                    \
    X(add, 32, "+", none)                                                                          \
    X(subtract, 33, "-", none)                                                                     \
    X(multiply, 34, "*", none)                                                                     \
    X(divide, 35, "/", none)                                                                       \
    X(power, 36, "^", none)                                                                        \
    X(not_equal, 37, "<>", none)                                                                   \
    X(greater, 38, ">", none)                                                                      \
    X(less, 39, "<", none)                                                                         \
    X(greater_equal, 40, ">=", none)                                                               \
    X(less_equal, 41, "<=", none)                                                                  \
    X(equal, 42, "=", none)                                                                        \
    X(tan, 43, "tan", none)                                                                        \
    X(sin, 48, "sin", none)                                                                        \
    X(cos, 49, "cos", none)                                                                        \
    X(atn, 50, "atn", none)                                                                        \
    X(truncate, 51, "int", none)                                                                   \
    X(diag_no, 52, "diag_no", none)                                                                \
    X(int_short, 53, "int_short", short_int)                                                       \
    X(crt_no, 54, "crt_no", none)                                                                  \
    X(crt_str, 55, "crt_str", text)                                                                \
    X(extra, 56, "extra", none)                                                                    \
    X(notchg, 57, "notchg", none)                                                                  \
    X(get_local, 65, "get_local", slot)                                                            \
    X(store_local, 66, "store_local", slot)                                                        \
    X(chain_str, 67, "chain_str", text)                                                            \
    X(chain_no, 68, "chain_no", none)                                                              \
    X(config, 69, "config", none)                                                                  \
    X(push_array, 126, "push_array", none)                                                         \
    X(pop_array, 127, "pop_array", none)                                                           \
    X(push_sequence, 142, "push_seq", none)    /* N increment added to variable 14, then pushed */ \
    X(push_parameter, 149, "push_par", none)   /* parameter table read, index variable 22 */       \
    X(store_parameter, 213, "store_par", none) /* parameter table store, index variable 22 */

enum class op : std::uint8_t {
#define KELV_OPCODE_ENUMERATOR(name, code, mnemonic, form) name = code,
    KELV_OPCODES(KELV_OPCODE_ENUMERATOR)
#undef KELV_OPCODE_ENUMERATOR
};

constexpr std::uint8_t code_of(op code) {
    return static_cast<std::uint8_t>(code);
}

// The variable codes: push variable (code - first_push_variable), store into variable (code -
// first_store_variable).
inline constexpr std::uint8_t first_push_variable = 128;
inline constexpr std::uint8_t first_store_variable = 192;

struct opcode_info {
    std::string_view mnemonic;
    operand_form form;
};

// Bytes of an operand of the given form that precede anything variable: for a text, its length
// byte (the text's bytes follow it).
constexpr std::size_t fixed_operand_size(operand_form form) {
    switch (form) {
    case operand_form::none:
        return 0;
    case operand_form::slot:
    case operand_form::text:
        return 1;
    case operand_form::address:
    case operand_form::short_int:
        return 2;
    case operand_form::real:
        return 4;
    }
    return 0;
}

// Size in bytes of an operand of the given form; for text operands `length_byte` is the byte
// right after the opcode (the text length), otherwise it is ignored.
constexpr std::size_t operand_size(operand_form form, std::uint8_t length_byte) {
    return fixed_operand_size(form) + (form == operand_form::text ? length_byte : 0);
}

namespace detail {

// A mnemonic made of a prefix and a number ("nop17", "push_v3"), held in place.
struct numbered_mnemonic {
    std::array<char, 12> text{};
    std::size_t length = 0;
    constexpr std::string_view view() const { return {text.data(), length}; }
};

constexpr numbered_mnemonic make_numbered_mnemonic(std::string_view prefix, std::size_t number) {
    numbered_mnemonic m;
    for (const char c : prefix) {
        m.text[m.length++] = c;
    }
    std::array<char, 3> digits{};
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    while (count > 0) {
        m.text[m.length++] = digits[--count];
    }
    return m;
}

constexpr std::array<numbered_mnemonic, 256> make_numbered_mnemonics() {
    std::array<numbered_mnemonic, 256> names{};
    for (std::size_t code = 0; code < names.size(); ++code) {
        names[code] = code < first_push_variable ? make_numbered_mnemonic("nop", code)
                      : code < first_store_variable
                          ? make_numbered_mnemonic("push_v", code - first_push_variable)
                          : make_numbered_mnemonic("store_v", code - first_store_variable);
    }
    return names;
}

inline constexpr std::array<numbered_mnemonic, 256> numbered_mnemonics = make_numbered_mnemonics();

constexpr std::array<opcode_info, 256> make_opcode_table() {
    std::array<opcode_info, 256> table{};
    for (std::size_t code = 0; code < table.size(); ++code) {
        table[code] = {numbered_mnemonics[code].view(), operand_form::none};
    }
#define KELV_OPCODE_ENTRY(name, code, mnemonic, form) table[code] = {mnemonic, operand_form::form};
    KELV_OPCODES(KELV_OPCODE_ENTRY)
#undef KELV_OPCODE_ENTRY
    return table;
}

} // namespace detail

// The table entry of every opcode byte.
inline constexpr std::array<opcode_info, 256> opcode_table = detail::make_opcode_table();

constexpr const opcode_info& opcode_at(std::uint8_t code) {
    return opcode_table[code];
}

// Bytes of the operand of `code` that precede anything variable (see fixed_operand_size).
constexpr std::size_t fixed_operand_size(op code) {
    return fixed_operand_size(opcode_at(code_of(code)).form);
}

// The opcode whose mnemonic is `mnemonic`, or -1 when no opcode has that name.
int find_opcode(std::string_view mnemonic);

} // namespace kelv
