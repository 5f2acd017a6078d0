#include "job/toolpath_reader.hpp"

#include "vm/decimal_text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace kelv {
namespace {

// next_token casts the number, word and line-end values straight to token_kind, so both enums must
// keep matching values. Zero is what the table holds for bytes that make_classes does not assign.
enum byte_class : std::uint8_t { other_byte, number_byte, word_byte, line_end_byte };

// Sign and point count as number bytes anywhere in a run, so 1.2-3 is one token. A plus sign is
// not one: X+5 is reported and the 5 skipped. There is no exponent form either: X1e5 sets x to 1
// and then field e to 5.
constexpr std::array<std::uint8_t, 256> make_classes() {
    std::array<std::uint8_t, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        if ((c >= '0' && c <= '9') || c == '-' || c == '.') {
            classes[c] = number_byte;
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            classes[c] = word_byte;
        } else if (c == '\r' || c == '\n') {
            classes[c] = line_end_byte;
        }
    }
    return classes;
}
constexpr std::array<std::uint8_t, 256> classes = make_classes();

// The integer conversion of a text: its leading integer part. False when it does not fit 16
// bits.
bool convert_integer(std::string_view text, std::int16_t& result) {
    // Leaves result untouched on failure. Stopping as soon as the value passes 32768 keeps the
    // 32-bit sum from overflowing, however many digits follow. 32768 itself must survive the loop
    // because -32768 fits; without the minus the later test refuses it.
    std::size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-';
    at += negative ? 1 : 0;
    std::int32_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        if (value > 32768) {
            return false;
        }
    }
    value = negative ? -value : value;
    if (value > 32767) {
        return false;
    }
    result = static_cast<std::int16_t>(value);
    return true;
}

// What a field's letter sets: a real or an integer of the block, or the move-splitting mode (B).
enum class field_type : std::uint8_t { none, real, integer, split };
// At most one of the two member pointers is set, as type tells; for none and split both stay null.
struct field_slot {
    field_type type = field_type::none;
    double block_fields::*real = nullptr;
    std::int16_t block_fields::*integer = nullptr;
};

// Indexed by letter minus 'A'. Letters without an entry keep type none, which makes read_field
// return before it reads a value.
constexpr std::array<field_slot, 26> field_slots = [] {
    std::array<field_slot, 26> slots{};
    const auto real = [&](char letter, double block_fields::*member) {
        slots[static_cast<std::size_t>(letter - 'A')] = {field_type::real, member, nullptr};
    };
    const auto integer = [&](char letter, std::int16_t block_fields::*member) {
        slots[static_cast<std::size_t>(letter - 'A')] = {field_type::integer, nullptr, member};
    };
    real('A', &block_fields::a);
    // B has no member in the block: read_field converts it into a local and sets the
    // move-splitting mode from that.
    slots['B' - 'A'].type = field_type::split;
    real('D', &block_fields::d);
    integer('E', &block_fields::e);
    real('F', &block_fields::f);
    integer('G', &block_fields::g);
    real('I', &block_fields::i);
    real('J', &block_fields::j);
    real('K', &block_fields::k);
    integer('M', &block_fields::m);
    real('P', &block_fields::p);
    integer('Q', &block_fields::q);
    real('R', &block_fields::r);
    real('S', &block_fields::s);
    integer('T', &block_fields::t);
    real('U', &block_fields::u);
    real('W', &block_fields::w);
    real('X', &block_fields::x);
    real('Y', &block_fields::y);
    real('Z', &block_fields::z);
    return slots;
}();

} // namespace

template <bool bounded, typename byte>
[[gnu::always_inline]] inline const byte*
toolpath_reader::scan_number(const byte* p, const byte* end, number_scan& n) {
    const auto digit = [](byte c) {
        return static_cast<unsigned>(static_cast<std::uint8_t>(c) - '0');
    };
    n.negative = *p == '-';
    p += n.negative ? 1 : 0;
    std::uint64_t mantissa = 0;
    const byte* from = p;
    for (; (!bounded || p < end) && digit(*p) < 10; ++p) {
        mantissa = mantissa * 10 + digit(*p);
    }
    n.integer = mantissa;
    n.integer_digits = static_cast<std::size_t>(p - from);
    n.decimals = 0;
    if ((!bounded || p < end) && *p == '.') {
        from = ++p;
        for (; (!bounded || p < end) && digit(*p) < 10; ++p) {
            mantissa = mantissa * 10 + digit(*p);
        }
        n.decimals = static_cast<std::size_t>(p - from);
    }
    n.mantissa = mantissa;
    n.digits = n.integer_digits + n.decimals;
    while ((!bounded || p < end) && classes[static_cast<std::uint8_t>(*p)] == number_byte) {
        ++p;
    }
    return p;
}

// Inlined: this runs for every field of the file.
[[gnu::always_inline]] inline void toolpath_reader::next_token(token& t) {
    const int first = peek();
    if (first < 0) {
        t.kind = token_kind::end;
        t.text = {};
        t.cut = false;
        return;
    }
    const std::uint8_t cls = classes[static_cast<std::size_t>(first)];
    if (cls == number_byte) {
        const std::span<const std::uint8_t> rest = input.buffered();
        const std::uint8_t* start = rest.data();
        const std::uint8_t* end = start + rest.size();
        const std::uint8_t* stop = scan_number<true>(start, end, t.number);
        if (stop < end) { // the number ends within the buffer: its text is there
            const auto length = static_cast<std::size_t>(stop - start);
            t.kind = token_kind::number;
            t.cut = length > token_capacity;
            t.text = {reinterpret_cast<const char*>(start), t.cut ? token_capacity : length};
            input.skip(length);
            return;
        }
    }
    // Any other token, and a number that may go on past the buffer: copied byte by byte.
    t.kind = static_cast<token_kind>(cls == other_byte ? 4 : cls);
    t.cut = false;
    std::size_t length = 0;
    for (int c = first; c >= 0 && classes[static_cast<std::size_t>(c)] == cls; c = peek()) {
        input.skip(1);
        if (length < token_capacity) {
            t.copy[length++] = static_cast<char>(c);
        } else {
            t.cut = true;
        }
    }
    t.text = {t.copy.data(), length};
    if (cls == number_byte && !t.cut) {
        scan_number<true>(t.copy.data(), t.copy.data() + length, t.number);
    }
}

// Inlined into read_block: a field's letter, its number and its conversion are the hot path;
// the error lines are out of line.
[[gnu::always_inline]] inline void toolpath_reader::read_field(char letter, block_fields& f,
                                                               block_read& read,
                                                               const block_settings& settings) {
    if (field_slots[static_cast<std::size_t>(letter - 'A')].type == field_type::none) {
        return; // C, H, L, N, O, V: ignored, a following number is a token of its own
    }
    next_token(value_token);
    store_field(letter, f, read, settings);
}

// The value token of a field's letter (one that names a field) converted into its field.
[[gnu::always_inline]] inline void toolpath_reader::store_field(char letter, block_fields& f,
                                                                block_read& read,
                                                                const block_settings& settings) {
    const field_slot& slot = field_slots[static_cast<std::size_t>(letter - 'A')];
    std::int16_t split = 0;
    double* const real = slot.type == field_type::real ? &(f.*slot.real) : nullptr;
    std::int16_t* const integer = slot.type == field_type::integer ? &(f.*slot.integer)
                                  : slot.type == field_type::split ? &split
                                                                   : nullptr;
    const token& t = value_token;
    const std::string_view text = t.text;
    if (t.kind != token_kind::number || t.cut) {
        report_not_a_number(t, real != nullptr, settings);
    } else if (real != nullptr) {
        // A number of more digits than one exact division takes is converted from its text.
        const number_scan& n = t.number;
        double value = 0.0;
        if (!exact_decimal(n.mantissa, n.digits, n.decimals, n.negative, value)) {
            value = parse_decimal(text);
        }
        // At most 127 characters: always finite; checked all the same, as the field must be.
        if (std::isfinite(value)) {
            *real = value;
        } else {
            report_out_of_range(text, settings);
        }
    } else {
        // The leading integer part, out of range when it does not fit 16 bits; one of more
        // digits than its scan holds exactly is converted from its text.
        const number_scan& n = t.number;
        bool fits = false;
        if (n.integer_digits <= 18) {
            const std::int64_t value = n.negative ? -static_cast<std::int64_t>(n.integer)
                                                  : static_cast<std::int64_t>(n.integer);
            fits = n.integer <= 32768 && value <= 32767;
            *integer = fits ? static_cast<std::int16_t>(value) : *integer;
        } else {
            fits = convert_integer(text, *integer);
        }
        if (!fits) {
            report_out_of_range(text, settings);
        } else if (letter == 'B') {
            read.move_split_mode = split == 1 ? 10000 : -1000;
        }
    }
    if (letter == 'F') {
        if (f.f < settings.toler_min) {
            f.f = settings.toler_min;
        }
        read.feed_rate = static_cast<float>(f.f);
    }
}

[[gnu::noinline]] void toolpath_reader::report_not_a_number(const token& t, bool real,
                                                            const block_settings& settings) {
    std::string text;
    if (t.kind != token_kind::number) {
        settings.os.console_write("error ");
        settings.os.console_write(t.text);
        settings.os.console_write(real ? " expected FLOAT\n" : " expected SHORT\n");
        // The token itself may be a line end: named, so that the line stays one line.
        text = real ? "expected FLOAT, found " : "expected SHORT, found ";
        if (t.kind == token_kind::end) {
            text += "the end of the file";
        } else if (t.kind == token_kind::line_end) {
            text += "the line end";
        } else {
            text += "'" + std::string(t.text) + "'";
        }
    } else {
        settings.os.console_write("error number longer than 127 characters: ");
        settings.os.console_write(t.text);
        settings.os.console_write("...\n");
        text = "number longer than 127 characters: " + std::string(t.text) + "...";
    }
    report_diagnostic(settings.os, diagnostic_kind::error, {settings.file_name, lines.line()},
                      text);
    if (t.kind == token_kind::line_end) {
        // Taken as the field's value, the line ends do not end the block: the block goes on on
        // the next line, and the blocks after it start that many lines later.
        std::uint32_t more = 0;
        int previous = 0;
        for (const char c : t.text) {
            more += c == '\r' || previous != '\r' ? 1 : 0;
            previous = c;
        }
        count_lines_after_block(more);
    }
}

void toolpath_reader::count_lines_after_block(std::uint32_t more) {
    lines.extra += more;
    lines.last_extra = lines.block < lines.last_from ? lines.last_extra + more : more;
    lines.last_from = lines.block + 1;
}

[[gnu::noinline]] void toolpath_reader::report_out_of_range(std::string_view text,
                                                            const block_settings& settings) const {
    std::array<char, 16> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), lines.block).ptr;
    settings.os.console_write("Number out of range in ");
    settings.os.console_write(settings.file_name);
    settings.os.console_write(", block ");
    settings.os.console_write({digits.data(), static_cast<std::size_t>(end - digits.data())});
    settings.os.console_write(": ");
    settings.os.console_write(text);
    settings.os.console_write(" (ignored)\n");
    report_diagnostic(
        settings.os, diagnostic_kind::error, {settings.file_name, lines.line()},
        "number out of range, block " +
            std::string(digits.data(), static_cast<std::size_t>(end - digits.data())) + ": " +
            std::string(text) + " (ignored)");
}

// A run may span several buffers: it ends at the first byte of another class, or when refill
// brings no more input.
[[gnu::always_inline]] inline void toolpath_reader::skip_run(std::uint8_t cls) {
    for (;;) {
        const std::span<const std::uint8_t> rest = input.buffered();
        std::size_t taken = 0;
        while (taken < rest.size() && classes[rest[taken]] == cls) {
            ++taken;
        }
        input.skip(taken);
        if (taken < rest.size() || !input.refill()) {
            return;
        }
    }
}

// Inlined: it ends every block. Runs of several line ends (empty lines) are counted out of line.
[[gnu::always_inline]] inline void toolpath_reader::take_line_end(int first) {
    int next = peek();
    if (first == '\r' && next == '\n') {
        input.skip(1);
        next = peek();
        first = '\n';
    }
    if (next >= 0 && classes[static_cast<std::size_t>(next)] == line_end_byte) [[unlikely]] {
        take_more_line_ends(first);
    }
}

[[gnu::noinline]] void toolpath_reader::take_more_line_ends(int previous) {
    // Every byte ends a line, but for the LF of a CR LF.
    std::uint32_t more = 0;
    for (int c = peek(); c == '\n' || c == '\r'; previous = c, c = peek()) {
        input.skip(1);
        more += c == '\r' || previous != '\r' ? 1 : 0;
    }
    count_lines_after_block(more);
}

// Every scan of a token stops at the line end that memchr found: no byte of a line end is of
// another class.
[[gnu::always_inline]] inline bool
toolpath_reader::read_line_in_place(block_fields& fields, block_read& read,
                                    const block_settings& settings) {
    const std::span<const std::uint8_t> rest = input.buffered();
    const std::uint8_t* const start = rest.data();
    if (std::memchr(start, '\n', rest.size()) == nullptr) {
        return false; // the line goes on past the buffer, or ends the file without a LF
    }
    const auto run_end = [](const std::uint8_t* q, std::uint8_t cls) {
        while (classes[*q] == cls) {
            ++q;
        }
        return q;
    };
    const std::uint8_t* p = start;
    for (;;) {
        const std::uint8_t c = *p;
        switch (classes[c]) {
        case line_end_byte:
            input.skip(static_cast<std::size_t>(p + 1 - start));
            take_line_end(c);
            return true;
        case word_byte: {
            const std::uint8_t* const value = run_end(p + 1, word_byte);
            const char letter = c >= 'a' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
            if (field_slots[static_cast<std::size_t>(letter - 'A')].type == field_type::none) {
                p = value;
                break;
            }
            if (classes[*value] != number_byte) {
                input.skip(static_cast<std::size_t>(p - start)); // the letter's value read apart
                return false;
            }
            token& t = value_token;
            const std::uint8_t* const stop = scan_number<false>(value, value, t.number);
            const auto length = static_cast<std::size_t>(stop - value);
            if (length > token_capacity) {
                input.skip(static_cast<std::size_t>(p - start));
                return false;
            }
            t.kind = token_kind::number;
            t.cut = false;
            t.text = {reinterpret_cast<const char*>(value), length};
            store_field(letter, fields, read, settings);
            p = stop;
            break;
        }
        case other_byte:
            fields.backslash = fields.backslash || c == '\\';
            p = run_end(p + 1, other_byte);
            break;
        default: // a number of no field
            p = run_end(p + 1, number_byte);
            break;
        }
    }
}

std::optional<block_read> toolpath_reader::read_block(block_fields& fields,
                                                      const block_settings& settings) {
    if (peek() < 0) {
        return std::nullopt;
    }
    ++lines.block;
    fields.backslash = false;
    block_read read;
    if (read_line_in_place(fields, read, settings)) {
        return read;
    }
    // Token by token through the buffer: the rest of a block that read_line_in_place left.
    // Only a field's value needs its text; of the other tokens the first byte tells all.
    for (;;) {
        const int c = peek();
        if (c < 0) {
            return read;
        }
        input.skip(1);
        // Each case takes the rest of its token: a constant class for the scan.
        switch (classes[static_cast<std::size_t>(c)]) {
        case line_end_byte:
            take_line_end(c);
            return read;
        case word_byte:
            skip_run(word_byte);
            read_field(c >= 'a' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c), fields,
                       read, settings);
            break;
        case other_byte:
            skip_run(other_byte);
            fields.backslash = fields.backslash || c == '\\';
            break;
        default: // a number of no field
            skip_run(number_byte);
            break;
        }
    }
}

} // namespace kelv
