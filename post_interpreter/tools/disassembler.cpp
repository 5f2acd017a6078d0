/*
 * Turns a program image into listing text. A full disassembly first sweeps from address 0 to find
 * instruction starts, then finds which of them are jump, call or event targets, and only then
 * prints, so that every label is known before the first line is written. Code that does not fit
 * before the event table is printed as raw bytes, and the event entries come last. The
 * single-instruction form shares the operand formatting but prints targets as plain addresses.
 */
#include "tools/disassembler.hpp"

#include "vm/opcode_table.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace kelv {
namespace {

std::string number_text(const char* format, long long value) {
    std::array<char, 32> text{};
    const int length = std::snprintf(text.data(), text.size(), format, value);
    return {text.data(), static_cast<std::size_t>(length)};
}

// A quote or backslash gets a backslash in front, so bytes 0x41 0x22 come out as "A\"". Only codes
// 32 to 126 are copied as they are; size 0 gives just the two quotes.
std::string quoted(const std::uint8_t* bytes, std::size_t size) {
    std::string text = "\"";
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t c = bytes[i];
        if (c == '"' || c == '\\') {
            text.push_back('\\');
            text.push_back(static_cast<char>(c));
        } else if (c >= 32 && c < 127) {
            text.push_back(static_cast<char>(c));
        } else {
            text += number_text("\\x%02X", c);
        }
    }
    text.push_back('"');
    return text;
}

// A real literal that assembles back to the same four bytes: shortest decimal form when it
// converts back exactly, else the raw bits.
std::string real_text(const std::uint8_t* bytes) {
    const float value = read_f32_le(bytes);
    // Comparing bits rather than values keeps -0.0 apart from 0.0, which are equal as floats.
    const auto bits = std::bit_cast<std::uint32_t>(value);
    // Decimal text would not keep the payload bits of a NaN, so it goes straight to the hex form.
    if (!std::isnan(value)) {
        // Nine significant digits are enough to identify any finite 32-bit float; 0.1f already
        // matches at one digit, as "0.1".
        for (int digits = 1; digits <= 9; ++digits) {
            std::array<char, 48> text{};
            std::snprintf(text.data(), text.size(), "%.*g", digits, static_cast<double>(value));
            if (std::bit_cast<std::uint32_t>(std::strtof(text.data(), nullptr)) == bits) {
                return text.data();
            }
        }
    }
    return number_text("0x%08llX", bits);
}

// The instruction at p (its operand lies in the image); jump and call targets are named by
// `target_text`.
template <typename target_namer>
std::string instruction_text(const program_image& image, std::size_t p,
                             const target_namer& target_text) {
    const opcode_info& info = opcode_at(image[p]);
    std::string text(info.mnemonic);
    const std::uint8_t* operand = image.data() + p + 1;
    // Appended piece by piece (g++ 12 at -O3 misreads a literal joined to a temporary).
    if (info.form != operand_form::none) {
        text += ' ';
    }
    switch (info.form) {
    case operand_form::none:
        break;
    case operand_form::slot:
        text += std::to_string(operand[0]);
        break;
    case operand_form::address:
        text += target_text(read_u16_le(operand));
        break;
    case operand_form::short_int:
        text += std::to_string(read_i16_le(operand));
        break;
    case operand_form::real:
        text += real_text(operand);
        break;
    case operand_form::text:
        // The first operand byte is the character count; the characters start right after it.
        text += quoted(operand + 1, operand[0]);
        break;
    }
    return text;
}

std::string label_name(std::size_t address) {
    std::string name = std::to_string(address);
    name.insert(name.begin(), 'L');
    return name;
}

} // namespace

std::string disassemble_instruction(const program_image& image, std::size_t address) {
    if (address >= image_size) {
        return "byte";
    }
    const opcode_info& info = opcode_at(image[address]);
    const std::uint8_t length_byte = address + 1 < image_size ? image[address + 1] : 0;
    // A two-byte address operand at 3070 would end at 3073, past 3072, so that instruction is
    // shown as bytes. A text instruction in the last byte has no length byte at all and is refused
    // by the first test.
    const bool fits = (info.form != operand_form::text || address + 1 < image_size) &&
                      address + 1 + operand_size(info.form, length_byte) <= image_size;
    if (!fits) {
        std::string text = "byte";
        for (std::size_t i = address; i < image_size; ++i) {
            text += i == address ? " " : ", ";
            text += number_text("0x%02llX", image[i]);
        }
        return text;
    }
    return instruction_text(image, address,
                            [](std::size_t target) { return std::to_string(target); });
}

std::string disassemble(const program_image& image, int event_count) {
    // Clamping the count to 0 to 1536 keeps the unsigned subtraction for code_end from wrapping
    // around.
    if (event_count < 0) {
        event_count = 0;
    }
    if (event_count > static_cast<int>(image_size / 2)) {
        event_count = static_cast<int>(image_size / 2);
    }
    // With 25 events the code area is 3072 - 50 = 3022 bytes.
    const std::size_t code_end = image_size - 2 * static_cast<std::size_t>(event_count);

    // Linear sweep: instruction starts and sizes; an instruction that does not fit before the
    // event table ends the code, and its bytes are listed raw.
    std::array<std::uint16_t, image_size> size_at{}; // 0: not an instruction start
    // Stays at code_end when the sweep decodes everything, which leaves the raw byte loop nothing
    // to print.
    std::size_t raw_from = code_end;
    for (std::size_t p = 0; p < code_end;) {
        const opcode_info& info = opcode_at(image[p]);
        // Bounded by code_end, not by the image end, so that an event byte is not taken for a text
        // length.
        const std::uint8_t length_byte = p + 1 < code_end ? image[p + 1] : 0;
        const std::size_t size = 1 + operand_size(info.form, length_byte);
        if (info.form == operand_form::text && p + 1 >= code_end) {
            raw_from = p;
            break;
        }
        if (p + size > code_end) {
            raw_from = p;
            break;
        }
        // The size is at least 1, so non-zero marks a start and the later loops that step by
        // size_at keep moving.
        size_at[p] = static_cast<std::uint16_t>(size);
        p += size;
    }

    // Labels at instruction starts that a jump, call or event entry names.
    std::array<bool, image_size> labelled{};
    const auto mark = [&](std::size_t target) {
        // A target inside an instruction or among the raw bytes has no line that could carry a
        // label, so it stays a number. The range test must come first because a 16-bit target can
        // lie beyond the array.
        if (target < raw_from && size_at[target] != 0) {
            labelled[target] = true;
        }
    };
    for (std::size_t p = 0; p < raw_from; p += size_at[p]) {
        if (opcode_at(image[p]).form == operand_form::address) {
            mark(read_u16_le(image.data() + p + 1));
        }
    }
    for (int k = 1; k <= event_count; ++k) {
        const event_entry entry = lookup_event(image, k);
        if (entry.accepted) {
            mark(entry.address);
        }
    }
    const auto target_text = [&](std::size_t target) {
        return target < image_size && labelled[target] ? label_name(target)
                                                       : std::to_string(target);
    };

    std::string listing = "; kelv program image\n";
    std::size_t p = 0;
    while (p < raw_from) {
        if (labelled[p]) {
            listing += label_name(p) + ":\n";
        }
        // A run of zero bytes (no-operation code 0) without labels is skipped with org.
        std::size_t zeros = 0;
        // The first byte may be labelled, as its label is already printed; a later label ends the
        // run so that it gets its own line.
        while (p + zeros < raw_from && image[p + zeros] == 0 &&
               (zeros == 0 || !labelled[p + zeros])) {
            ++zeros;
        }
        if (zeros >= 4) {
            p += zeros;
            // A run that reaches code_end needs no org, because the assembler leaves unwritten
            // bytes zero.
            if (p < code_end) {
                listing += "    org " + std::to_string(p) + "\n";
            }
            continue;
        }
        listing += "    ";
        listing += instruction_text(image, p, target_text);
        listing += "\n";
        p += size_at[p];
    }
    for (std::size_t at = raw_from; at < code_end; at += 16) {
        listing += "    byte";
        for (std::size_t i = at; i < code_end && i < at + 16; ++i) {
            listing += (i == at ? " " : ", ") + number_text("0x%02llX", image[i]);
        }
        listing += "\n";
    }
    for (int k = 1; k <= event_count; ++k) {
        const std::size_t offset = event_entry_offset(k);
        // Event entries hold the high byte first, unlike the little-endian operands: bytes 0x01
        // 0x2C give 300.
        const std::size_t value = image[offset] * 256u + image[offset + 1];
        // An entry that is not accepted is still listed with its raw value, so that its two bytes
        // are not lost.
        const event_entry entry = lookup_event(image, k);
        listing += "    event " + std::to_string(k) + " " +
                   (entry.accepted ? target_text(value) : std::to_string(value)) + "\n";
    }
    return listing;
}

} // namespace kelv
