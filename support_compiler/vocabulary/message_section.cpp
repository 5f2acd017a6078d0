// The MSG section: builds the message file (".MSG") and dumps it back as definition text.
#include "formats/message_layout.hpp"
#include "skeleton/section_skeleton.hpp"
#include "text/console.hpp"
#include "text/conversions.hpp"
#include "text/definition_reader.hpp"
#include "text/dump_writer.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace zebu {

using namespace message_layout;

namespace {

constexpr int text_capacity = 1000;
constexpr std::string_view damaged_file = "damaged message file ";
// Index entries read at a time by DUMP.
constexpr int index_block = 512;
// Index entries written at a time: a transfer holds at most 32767 bytes.
constexpr std::size_t entries_per_write = 4096;
// An encoded text may grow to five characters a byte ("#255#"); quoting to five a character.
constexpr int encoded_capacity = 5 * text_capacity;

// Writes "MSG n text" with the text quoted, over continuation lines when it would make the
// line longer than a section line holds.
void write_message_line(File_record& dump, int number, Bytes encoded) {
    std::array<std::uint8_t, 16> digits{};
    int digit_count = 0;
    format_number(number, 4, digits, digit_count);
    std::string prefix("MSG ");
    prefix.append(chars_of(first_bytes(digits, digit_count)));
    prefix.push_back(' ');
    write_dump_quoted_line(dump, text_of(prefix), encoded, section_line_capacity);
}

} // namespace

class Message_section final : public Section_compiler {
  public:
    static constexpr Section_description description{
        .type_word = "MSG", .default_extension = "MSG", .first_pass = true, .size_lines = true};
    using Section_compiler::Section_compiler;

    Command_result first_pass_line(Compiler_state& state, Section_line& line) override {
        if (!is_keyword(line.word_text(), "MSG")) {
            return Command_result::next_line;
        }
        const std::int32_t number = next_integer(line);
        if (number < 1 || number > highest_allowed) {
            print_number_line(state, "invalid message number", number, Console_route::direct);
            return Command_result::finish_with_error;
        }
        // The range check has to come before this narrowing to 16 bits. Lines may come in any
        // number order: MSG 12, MSG 300, MSG 7 leave 300 here.
        planned_highest_ = std::max(planned_highest_, static_cast<std::int16_t>(number));
        return Command_result::next_line;
    }

    Command_result content_command(Compiler_state& state, Section_line& line) override {
        if (!is_keyword(line.word_text(), "MSG")) {
            return Command_result::not_a_command;
        }
        return store_message(state, line);
    }

    Command_result start_new_file(Compiler_state&) override {
        header_valid_ = false;
        header_ = {};
        header_.index_start = header_size;
        header_.highest = planned_highest_;
        // The index, all entries 0 (every message shows the undefined text), written at the
        // close.
        entries_.assign(static_cast<std::size_t>(header_.highest), 0);
        written_.assign(static_cast<std::size_t>(header_.highest), true);
        const std::int64_t index_bytes = std::int64_t{entry_size} * header_.highest;
        header_.text_start = static_cast<std::int32_t>(header_size + index_bytes);
        std::array<std::uint8_t, 2 + undefined_text.size()> record{};
        put_i16(record, 0, static_cast<std::int32_t>(undefined_text.size()));
        std::copy(undefined_text.begin(), undefined_text.end(), record.begin() + 2);
        write_support(header_.text_start, record);
        header_.text_size = static_cast<std::int32_t>(record.size());
        header_valid_ = true; // written at the close
        return Command_result::next_line;
    }

    Command_result start_existing_file(Compiler_state& state) override {
        header_valid_ = false;
        entries_.clear();
        written_.clear();
        std::array<std::uint8_t, header_size> bytes{};
        if (!read_support_header(state, bytes)) {
            return Command_result::finish_with_error;
        }
        header_ = decode_header(bytes);
        if (!consistent(header_, support_file_size())) {
            report_file_problem(state, damaged_file);
            return Command_result::finish_with_error;
        }
        entries_.assign(static_cast<std::size_t>(header_.highest), 0);
        written_.assign(static_cast<std::size_t>(header_.highest), false);
        header_valid_ = true;
        return Command_result::next_line;
    }

    void write_final_header(Compiler_state&) override {
        if (header_valid_) {
            write_index();
            write_support(0, encode(header_));
        }
    }

    void print_size_lines(Compiler_state& state) override {
        print_number_line(state, "Msg file data area size:", header_.text_size,
                          Console_route::silenceable);
        print_number_line(state, "Maximum valid message number:", header_.highest,
                          Console_route::silenceable);
    }

    bool write_dump_content(Compiler_state& state, File_record& dump) override {
        write_index();
        std::array<std::uint8_t, 4 * index_block> index{};
        std::array<std::uint8_t, text_capacity> text{};
        std::array<std::uint8_t, encoded_capacity + 5> encoded{};
        bool complete = true;
        for (int n = 1; n <= header_.highest; ++n) {
            const int slot = (n - 1) % index_block;
            if (slot == 0) {
                const int count = std::min(index_block, header_.highest - n + 1);
                if (!read_support_or_report(state, entry_position(header_, n),
                                            Byte_buffer(index).first(4 * count))) {
                    return false;
                }
            }
            const std::int32_t entry = get_i32(index, 4 * static_cast<std::size_t>(slot));
            if (entry < 0) {
                // No line leaves a message without text: the rebuilt one shows the undefined
                // message text.
                report_dump_error(state, "no text", "message " + std::to_string(n));
                complete = false;
                continue;
            }
            if (entry > header_.text_size - record_length_size) {
                report_file_problem(state, damaged_file);
                return false;
            }
            const std::int64_t at = static_cast<std::int64_t>(header_.text_start) + entry;
            std::array<std::uint8_t, 2> length_bytes{};
            if (!read_support_or_report(state, at, length_bytes)) {
                return false;
            }
            const int stored = get_i16(length_bytes, 0);
            if (stored < 0 ||
                std::int64_t{entry} + record_length_size + stored > header_.text_size) {
                report_file_problem(state, damaged_file);
                return false;
            }
            const int length = std::min(stored, text_capacity);
            if (length > 0 &&
                !read_support_or_report(state, at + 2, Byte_buffer(text).first(length))) {
                return false;
            }
            int encoded_length = 0;
            encode_char_codes(first_bytes(text, length), encoded, encoded_capacity, encoded_length);
            // The dump must read back into a text of the section's capacity.
            const bool cut = stored > text_capacity || encoded_length > text_capacity;
            if (encoded_length > text_capacity) {
                encode_char_codes(first_bytes(text, length),
                                  Byte_buffer(encoded).first(text_capacity), text_capacity,
                                  encoded_length);
            }
            if (cut) {
                print_number_line(state, "text cut in the dump of message", n,
                                  Console_route::direct);
                complete = false;
            }
            write_message_line(dump, n, first_bytes(encoded, encoded_length));
        }
        return complete;
    }

  private:
    // Writes the text record at the end of the text area; its index entry and the header that
    // takes it in are kept in memory and written at the close (or before a DUMP reads them).
    Command_result store_message(Compiler_state& state, Section_line& line) {
        if (!require_open_file(state, "MSG")) {
            return Command_result::finish_with_error;
        }
        const std::int32_t number = next_integer(line);
        if (number < 1 || number > header_.highest) {
            print_number_line(state, "message number out of range ", number, Console_route::direct);
            return Command_result::finish_with_error;
        }
        const Byte_buffer text = Byte_buffer(record_).subspan(2);
        int length = 0;
        if (const Read_result read = collect_text(state, line, text, length);
            read != Read_result::ok) {
            return too_long_result(read);
        }
        expand_char_codes(text, length);
        put_i16(record_, 0, length);
        const std::int32_t offset = header_.text_size;
        write_support(static_cast<std::int64_t>(header_.text_start) + offset,
                      first_bytes(record_, length + 2));
        header_.text_size =
            static_cast<std::int32_t>(static_cast<std::int64_t>(offset) + length + 2);
        entries_[static_cast<std::size_t>(number - 1)] = offset;
        written_[static_cast<std::size_t>(number - 1)] = true;
        return Command_result::next_line;
    }

    // Writes the index entries set since the last time, runs of neighbours in one write each.
    void write_index() {
        const std::size_t count = entries_.size();
        std::vector<std::uint8_t> bytes;
        for (std::size_t first = 0; first < count;) {
            if (!written_[first]) {
                ++first;
                continue;
            }
            std::size_t end = first;
            while (end < count && written_[end] && end - first < entries_per_write) {
                written_[end] = false;
                ++end;
            }
            bytes.resize(entry_size * (end - first));
            for (std::size_t n = first; n < end; ++n) {
                put_i32(bytes, entry_size * (n - first), entries_[n]);
            }
            write_support(entry_position(header_, static_cast<int>(first) + 1), bytes);
            first = end;
        }
    }

    std::int16_t planned_highest_ = 0; // found by the first pass; sizes every FILE NEW
    Header header_;
    bool header_valid_ = false;         // the header on the file is one to keep up to date
    std::vector<std::int32_t> entries_; // the index entries, by message number from 1
    std::vector<bool> written_;         // the entries still to write to the file
    std::array<std::uint8_t, 2 + text_capacity> record_{}; // a text record as it is stored
};

template void compile_section<Message_section>(Compiler_state&, const File_name&, bool&);

} // namespace zebu
