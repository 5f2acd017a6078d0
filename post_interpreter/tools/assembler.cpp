/*
 * Turns listing text into image bytes in one pass over the lines and a closing pass over the label
 * references. Each line is cut into tokens, a leading label is bound to the current location, and
 * the rest is written as a directive or as an opcode with its operand. A reference to a label is
 * written as zero and kept as a fixup, so a label may be used before the line that defines it.
 * Errors gather in one list without stopping the work, and the image is good only when that list
 * is still empty after the closing pass.
 */
#include "tools/assembler.hpp"

#include <algorithm>

#include "vm/opcode_table.hpp"

#include <array>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

namespace kelv {
namespace {

// The quotes are not kept in `text`, so `quoted` is what tells the text "12" from the number 12.
// An unquoted token has at least one character; a quoted one may be empty.
struct token {
    std::string text;
    bool quoted = false;
};

// A reference to a label that is resolved once every label is known.
struct fixup {
    // Offset in the image of the first of the two address bytes to fill in.
    std::size_t position;
    bool big_endian; // event entries are big-endian, operands little-endian
    std::string label;
    // The line of the reference, not of the label, so that an undefined label is reported where it
    // is used.
    std::size_t line;
};

// State of one assembly. Image and error list belong to the caller and must outlive this object. A
// method that returns false has already recorded the error through `fail`, so callers only pass
// the false on, and a line stops at its first error.
struct assembler {
    assembler(program_image& image, std::vector<listing_error>& errors)
        : image(image), errors(errors) {}

    program_image& image;
    std::vector<listing_error>& errors;
    // Marks the bytes already written. The image itself cannot show this, because zero is a valid
    // byte; the marks are what catches code overlapping after an `org` backwards.
    std::array<bool, image_size> written{};
    // Where the next byte goes. It can stand at or past the end of the image; only writing there
    // is an error.
    std::size_t location = 0;
    // The line that `fail` puts into an error; `resolve` sets it back to the line of each
    // reference.
    std::size_t line = 0;
    std::map<std::string, std::size_t, std::less<>> labels;
    std::vector<fixup> fixups;

    // Returns false in every case, so that a caller can record an error and leave with one `return
    // fail(...)`.
    bool fail(const std::string& what) {
        errors.push_back({line, what});
        return false;
    }

    // The range is tested first because `written` has no entry for a position past the image.
    bool put_at(std::size_t position, std::uint8_t byte) {
        if (position >= image_size) {
            return fail("code runs past the end of the image (byte " + std::to_string(position) +
                        ")");
        }
        if (written[position]) {
            return fail("byte " + std::to_string(position) + " is written twice");
        }
        written[position] = true;
        image[position] = byte;
        return true;
    }

    // The location moves on even when the byte is refused: after `org 3072`, two lines with one
    // instruction each report bytes 3072 and 3073.
    bool put(std::uint8_t byte) { return put_at(location++, byte); }

    // Low byte first: 0x1234 is stored as 34 12. The `&&` fixes the order and drops the high byte
    // when the low one is refused.
    bool put_u16(std::uint16_t value) {
        return put(static_cast<std::uint8_t>(value & 0xFF)) &&
               put(static_cast<std::uint8_t>(value >> 8));
    }

    bool tokenize(std::string_view text, std::vector<token>& tokens);
    bool assemble_line(std::string_view text);
    bool instruction(const std::vector<token>& tokens, std::size_t first);
    bool operand(operand_form form, const std::vector<token>& tokens, std::size_t at);
    bool address_value(const token& t, std::size_t position, bool big_endian, std::uint16_t& value);
    bool resolve();
};

// A name may not start with a digit, which keeps numbers and labels apart where either is allowed.
bool is_label_name(std::string_view name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) {
        return false;
    }
    for (const char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.') {
            return false;
        }
    }
    return true;
}

// A decimal integer with an optional sign, or 0x followed by hexadecimal digits.
bool parse_integer(std::string_view text, long long& value) {
    bool negative = false;
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        negative = text[at] == '-';
        ++at;
    }
    int base = 10;
    // At least one digit must follow the prefix. A bare "0x" stays decimal and is then refused at
    // the 'x'.
    if (text.size() - at > 2 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
        base = 16;
        at += 2;
    }
    // At most 12 digits, leading zeros included, so the result stays below 16^12 = 2^48 and cannot
    // overflow.
    if (at == text.size() || text.size() - at > 12) {
        return false;
    }
    long long result = 0;
    for (; at < text.size(); ++at) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[at])));
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        }
        if (digit < 0) {
            return false;
        }
        result = result * base + digit;
    }
    value = negative ? -result : result;
    return true;
}

// Gives -1 for a character that is no hexadecimal digit, in either case of letters.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Commas count as blanks, so "byte 1,,2" has two values. A semicolon ends the line except inside
// quotes, where the inner loop takes it as text.
bool assembler::tokenize(std::string_view text, std::vector<token>& tokens) {
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == ';') {
            break;
        }
        if (std::isspace(static_cast<unsigned char>(c)) || c == ',') {
            ++at;
            continue;
        }
        token t;
        if (c == '"') {
            t.quoted = true;
            ++at;
            bool closed = false;
            while (at < text.size()) {
                const char d = text[at++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d != '\\') {
                    t.text.push_back(d);
                    continue;
                }
                // A backslash as the last character leaves `closed` false, so the line is reported
                // as lacking its closing quote.
                if (at >= text.size()) {
                    break;
                }
                const char e = text[at++];
                if (e == '\\' || e == '"') {
                    t.text.push_back(e);
                } else if (e == 'x' && at + 1 < text.size() && hex_digit(text[at]) >= 0 &&
                           hex_digit(text[at + 1]) >= 0) {
                    // Exactly two digits are taken: \x41 gives 4 * 16 + 1 = 65, and in \x414 the
                    // last 4 is ordinary text.
                    t.text.push_back(
                        static_cast<char>(hex_digit(text[at]) * 16 + hex_digit(text[at + 1])));
                    at += 2;
                } else {
                    return fail("unknown escape in text (use \\\\, \\\" or \\xHH)");
                }
            }
            if (!closed) {
                return fail("text without its closing quote");
            }
        } else {
            while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at])) &&
                   text[at] != ',' && text[at] != ';' && text[at] != '"') {
                t.text.push_back(text[at++]);
            }
        }
        tokens.push_back(std::move(t));
    }
    return true;
}

// Tries a number first, then a label. For a label it gives 0 and records `position`, so the caller
// must write the two bytes at that position, in the order named by `big_endian`.
bool assembler::address_value(const token& t, std::size_t position, bool big_endian,
                              std::uint16_t& value) {
    long long number = 0;
    if (!t.quoted && parse_integer(t.text, number)) {
        if (number < 0 || number > 65535) {
            return fail("address out of range 0 to 65535: " + t.text);
        }
        value = static_cast<std::uint16_t>(number);
        return true;
    }
    if (t.quoted || !is_label_name(t.text)) {
        return fail("address or label expected: " + t.text);
    }
    fixups.push_back({position, big_endian, t.text, line});
    value = 0;
    return true;
}

// Writes the operand bytes after the opcode, which the caller has already put. The operand count
// is checked before any operand byte is written.
bool assembler::operand(operand_form form, const std::vector<token>& tokens, std::size_t at) {
    if (form == operand_form::none) {
        return at == tokens.size() ? true : fail("no operand expected: " + tokens[at].text);
    }
    if (at >= tokens.size()) {
        return fail("operand missing");
    }
    if (at + 1 < tokens.size()) {
        return fail("one operand expected, found more: " + tokens[at + 1].text);
    }
    const token& t = tokens[at];
    if (form == operand_form::text) {
        if (!t.quoted) {
            return fail("quoted text expected: " + t.text);
        }
        // The length is stored in the single byte before the text, and no terminator follows it.
        if (t.text.size() > 255) {
            return fail("text longer than 255 bytes");
        }
        if (!put(static_cast<std::uint8_t>(t.text.size()))) {
            return false;
        }
        for (const char c : t.text) {
            if (!put(static_cast<std::uint8_t>(c))) {
                return false;
            }
        }
        return true;
    }
    if (t.quoted) {
        return fail("number expected, found a text");
    }
    long long number = 0;
    switch (form) {
    case operand_form::slot:
        if (!parse_integer(t.text, number) || number < 0 || number > 255) {
            return fail("slot number 0 to 255 expected: " + t.text);
        }
        return put(static_cast<std::uint8_t>(number));
    case operand_form::short_int:
        if (!parse_integer(t.text, number) || number < -32768 || number > 32767) {
            return fail("integer -32768 to 32767 expected: " + t.text);
        }
        // Negative values are stored in two's complement: -2 becomes 0xFFFE, written as FE FF.
        return put_u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(number)));
    case operand_form::address: {
        std::uint16_t value = 0;
        // The opcode is already written, so `location` is the offset of the operand's first byte,
        // as the fixup needs it.
        return address_value(t, location, false, value) && put_u16(value);
    }
    case operand_form::real: {
        std::uint32_t bits = 0;
        // Raw bits must be caught before strtof, which would read 0x3F800000 as the number
        // 1065353216 instead of the bit pattern of 1.0.
        if (t.text.size() > 2 && t.text[0] == '0' && (t.text[1] == 'x' || t.text[1] == 'X')) {
            if (!parse_integer(t.text, number) || number < 0 || number > 0xFFFFFFFFLL) {
                return fail("raw real bits 0x0 to 0xFFFFFFFF expected: " + t.text);
            }
            bits = static_cast<std::uint32_t>(number);
        } else {
            char* end = nullptr;
            errno = 0;
            const float value = std::strtof(t.text.c_str(), &end);
            // ERANGE may also be set for a tiny value that is still representable. Only overflow
            // to infinity and underflow to zero are refused. errno is cleared above because strtof
            // never resets it.
            const bool out_of_range = errno == ERANGE && (std::isinf(value) || value == 0.0f);
            if (end == t.text.c_str() || *end != '\0' || out_of_range) {
                return fail("single-precision number expected: " + t.text);
            }
            bits = std::bit_cast<std::uint32_t>(value);
        }
        // Low byte first: 1.0, bits 0x3F800000, is stored as 00 00 80 3F.
        for (int i = 0; i < 4; ++i) {
            if (!put(static_cast<std::uint8_t>(bits >> (8 * i)))) {
                return false;
            }
        }
        return true;
    }
    default:
        return fail("operand form unknown");
    }
}

// The directives are matched before the opcode table is searched, so their names take precedence
// over opcodes.
bool assembler::instruction(const std::vector<token>& tokens, std::size_t first) {
    const token& name = tokens[first];
    if (name.quoted) {
        return fail("instruction expected, found a text");
    }
    long long number = 0;
    if (name.text == "org") {
        // 3072 itself is accepted: a label can stand at the end of the image, though no byte can
        // be written there.
        if (first + 2 != tokens.size() || !parse_integer(tokens[first + 1].text, number) ||
            number < 0 || number > static_cast<long long>(image_size)) {
            return fail("org needs one address 0 to 3072");
        }
        location = static_cast<std::size_t>(number);
        return true;
    }
    if (name.text == "byte") {
        if (first + 1 == tokens.size()) {
            return fail("byte needs at least one value");
        }
        for (std::size_t i = first + 1; i < tokens.size(); ++i) {
            if (tokens[i].quoted || !parse_integer(tokens[i].text, number) || number < 0 ||
                number > 255) {
                return fail("byte value 0 to 255 expected: " + tokens[i].text);
            }
            if (!put(static_cast<std::uint8_t>(number))) {
                return false;
            }
        }
        return true;
    }
    if (name.text == "event") {
        if (first + 3 != tokens.size() || !parse_integer(tokens[first + 1].text, number) ||
            number < 1 || number > static_cast<long long>(image_size / 2)) {
            return fail("event needs an event number 1 to 1536 and an address or label");
        }
        // The entry is written at its own place in the image, so `location` stays put and code
        // continues where it was.
        const std::size_t position = event_entry_offset(static_cast<int>(number));
        std::uint16_t value = 0;
        // `address_value` has to run first, since the bytes are taken from the value it sets. High
        // byte first: address 300, 0x012C, is stored as 01 2C.
        return address_value(tokens[first + 2], position, true, value) &&
               put_at(position, static_cast<std::uint8_t>(value >> 8)) &&
               put_at(position + 1, static_cast<std::uint8_t>(value & 0xFF));
    }
    const int code = find_opcode(name.text);
    if (code < 0) {
        return fail("unknown instruction: " + name.text);
    }
    return put(static_cast<std::uint8_t>(code)) &&
           operand(opcode_at(static_cast<std::uint8_t>(code)).form, tokens, first + 1);
}

// An empty or comment-only line succeeds with no tokens. The colon must touch the label's name.
bool assembler::assemble_line(std::string_view text) {
    std::vector<token> tokens;
    if (!tokenize(text, tokens)) {
        return false;
    }
    std::size_t first = 0;
    if (!tokens.empty() && !tokens[0].quoted && tokens[0].text.size() > 1 &&
        tokens[0].text.back() == ':') {
        const std::string label = tokens[0].text.substr(0, tokens[0].text.size() - 1);
        if (!is_label_name(label)) {
            return fail("bad label name: " + label);
        }
        // Bound before the rest of the line is assembled, so the label means the address of its
        // own line's instruction and stays defined if that instruction fails. A second definition
        // leaves the first in force.
        if (!labels.emplace(label, location).second) {
            return fail("label defined twice: " + label);
        }
        first = 1;
    }
    return first == tokens.size() || instruction(tokens, first);
}

// Every reference is resolved; false when one or more could not be.
bool assembler::resolve() {
    bool resolved = true;
    for (const fixup& f : fixups) {
        line = f.line;
        const auto found = labels.find(f.label);
        if (found == labels.end()) {
            // `fail` stands on the left so that it runs for every bad reference, even once
            // `resolved` is false.
            resolved = fail("undefined label: " + f.label) && resolved;
            continue;
        }
        // `org` stops at 3072, so a location this high comes only from refused bytes, in a listing
        // that already has errors.
        if (found->second > 65535) {
            resolved = fail("label beyond the address range: " + f.label) && resolved;
            continue;
        }
        const auto value = static_cast<std::uint16_t>(found->second);
        if (f.big_endian) {
            image[f.position] = static_cast<std::uint8_t>(value >> 8);
            image[f.position + 1] = static_cast<std::uint8_t>(value & 0xFF);
        } else {
            write_u16_le(image.data() + f.position, value);
        }
    }
    return resolved;
}

} // namespace

bool assemble(std::string_view listing, program_image& image, std::vector<listing_error>& errors) {
    image.fill(0);
    errors.clear();
    assembler a(image, errors);
    std::size_t start = 0;
    // The `<=` lets an empty listing, or the end after a final newline, pass as one more empty
    // line.
    while (start <= listing.size()) {
        std::size_t end = listing.find('\n', start);
        if (end == std::string_view::npos) {
            end = listing.size();
        }
        std::string_view text = listing.substr(start, end - start);
        if (!text.empty() && text.back() == '\r') {
            text.remove_suffix(1);
        }
        ++a.line;
        a.assemble_line(text); // an error is kept, and the next line is assembled
        start = end + 1;
    }
    a.resolve(); // the references to labels last: their errors follow those of the lines
    return errors.empty();
}

// `message` is left alone on success. A false result means the list has an entry, so `front` is
// valid.
bool assemble(std::string_view listing, program_image& image, std::string& message) {
    std::vector<listing_error> errors;
    if (assemble(listing, image, errors)) {
        return true;
    }
    message = "line " + std::to_string(errors.front().line) + ": " + errors.front().text;
    return false;
}

} // namespace kelv
