// The least work of ZEBU's job on the benchmark definitions (bench/gen_definitions.py): read
// the definition file into memory, make two passes over the MSG lines (the highest message
// number, then the texts), build the vocabulary tree in memory, and write BENCH.MSG and
// BENCH.VNP through one buffered writer each. The files are the bytes ZEBU writes for the same
// input; bench/run.py compares them. Only what the generated definitions use is supported
// (FILE NEW, MSG and CMD lines); anything else stops the program with a message.
//
// usage: least-work-zebu DEFINITIONS OUTDIR
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "least-work-zebu: %s\n", what.c_str());
    std::exit(1);
}

// Bytes go into a 64 KiB buffer; the file sees one write per full buffer.
class Buffered_writer {
  public:
    explicit Buffered_writer(const std::string& path)
        : path_(path), file_(std::fopen(path.c_str(), "wb")) {
        if (file_ == nullptr) {
            fail("cannot create " + path);
        }
        std::setvbuf(file_, nullptr, _IONBF, 0);
    }
    Buffered_writer(const Buffered_writer&) = delete;
    Buffered_writer& operator=(const Buffered_writer&) = delete;
    ~Buffered_writer() {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }

    void put(const void* data, std::size_t size) {
        if (used_ + size > buffer_.size()) {
            flush();
            if (size > buffer_.size()) {
                write_out(data, size);
                return;
            }
        }
        std::memcpy(buffer_.data() + used_, data, size);
        used_ += size;
    }
    void put16(int value) {
        const std::array<unsigned char, 2> bytes{static_cast<unsigned char>(value & 0xff),
                                                 static_cast<unsigned char>((value >> 8) & 0xff)};
        put(bytes.data(), bytes.size());
    }
    void put32(std::int32_t value) {
        const auto bits = static_cast<std::uint32_t>(value);
        const std::array<unsigned char, 4> bytes{static_cast<unsigned char>(bits & 0xff),
                                                 static_cast<unsigned char>((bits >> 8) & 0xff),
                                                 static_cast<unsigned char>((bits >> 16) & 0xff),
                                                 static_cast<unsigned char>((bits >> 24) & 0xff)};
        put(bytes.data(), bytes.size());
    }
    void close() {
        flush();
        if (std::fclose(file_) != 0) {
            file_ = nullptr;
            fail("cannot close " + path_);
        }
        file_ = nullptr;
    }

  private:
    void flush() {
        write_out(buffer_.data(), used_);
        used_ = 0;
    }
    void write_out(const void* data, std::size_t size) {
        if (size != 0 && std::fwrite(data, 1, size, file_) != size) {
            fail("cannot write " + path_);
        }
    }

    std::string path_;
    std::FILE* file_;
    std::array<char, 65536> buffer_{};
    std::size_t used_ = 0;
};

std::string read_file(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        fail(std::string("cannot open ") + path);
    }
    std::setvbuf(file, nullptr, _IONBF, 0);
    std::string text;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        text.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
        std::rewind(file);
    }
    // One read of the whole file; a file that grew meanwhile is read on to its end.
    std::size_t used = std::fread(text.data(), 1, text.size(), file);
    if (used == text.size()) {
        std::array<char, 4096> chunk{};
        std::size_t got = 0;
        while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) {
            text.append(chunk.data(), got);
            used += got;
        }
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        fail(std::string("cannot read ") + path);
    }
    text.resize(used);
    return text;
}

// Significant lines of a definition text, as views into it: a line ends with a carriage return
// and the byte after it, two dashes outside quotes start a comment, trailing blanks and tabs go,
// and empty lines are skipped.
class Line_reader {
  public:
    explicit Line_reader(std::string_view text) : text_(text) {}

    bool next(std::string_view& line) {
        while (pos_ < text_.size()) {
            const char* const begin = text_.data() + pos_;
            const auto* const cr =
                static_cast<const char*>(std::memchr(begin, '\r', text_.size() - pos_));
            std::size_t length = text_.size() - pos_;
            if (cr != nullptr) {
                length = static_cast<std::size_t>(cr - begin);
                pos_ = std::min(pos_ + length + 2, text_.size()); // the byte after it too
            } else {
                pos_ = text_.size();
            }
            line = without_comment(std::string_view(begin, length));
            if (cr == nullptr) {
                return !line.empty(); // a last line without its end keeps its blanks
            }
            while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
                line.remove_suffix(1);
            }
            if (!line.empty()) {
                return true;
            }
        }
        return false;
    }
    std::size_t position() const { return pos_; }
    void rewind(std::size_t position) { pos_ = position; }

  private:
    static std::string_view without_comment(std::string_view line) {
        char quote = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (quote != 0) {
                quote = c == quote ? 0 : quote;
            } else if (c == '\'' || c == '"') {
                quote = c;
            } else if (c == '-' && i > 0 && line[i - 1] == '-') {
                return line.substr(0, i - 1);
            }
        }
        return line;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

bool is_separator(char c) {
    return c == ' ' || c == ',' || c == '\t';
}

// The next word or quoted string of the line, without its quotes; empty at the end of the line.
std::string_view next_token(std::string_view line, std::size_t& pos) {
    while (pos < line.size() && is_separator(line[pos])) {
        ++pos;
    }
    if (pos >= line.size()) {
        return {};
    }
    char closing = 0;
    if (line[pos] == '\'' || line[pos] == '"') {
        closing = line[pos++];
    }
    const std::size_t start = pos;
    while (pos < line.size()) {
        const char c = line[pos];
        if ((closing != 0 && c == closing) || (closing == 0 && is_separator(c))) {
            const std::size_t end = pos++;
            return line.substr(start, end - start);
        }
        ++pos;
    }
    return line.substr(start);
}

std::string upper(std::string_view word) {
    std::string out(word);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 32);
        }
    }
    return out;
}

// Blanks and commas, an optional sign, digits; the low 16 bits of the result, signed.
int parse_short(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == ',')) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos++] == '-';
    }
    std::uint32_t value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + static_cast<std::uint32_t>(text[pos++] - '0');
    }
    if (negative) {
        value = 0u - value;
    }
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xffff));
}

// Appends the text with its #number# character codes turned into bytes (never more bytes than
// the text has).
void append_expanded(std::string_view text, std::string& out) {
    const std::size_t start = out.size();
    out.resize(start + text.size());
    char* const first = out.data() + start;
    char* to = first;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '#') {
            *to++ = text[i++];
        } else if (i + 1 < text.size() && text[i + 1] == '#') {
            *to++ = '#';
            i += 2;
        } else {
            ++i;
            const int code = parse_short(text, i);
            *to++ = static_cast<char>(code > 255 ? 0 : code & 0xff);
            if (i < text.size() && text[i] == '#') {
                ++i;
            }
        }
    }
    out.resize(start + static_cast<std::size_t>(to - first));
}

std::string file_name(const std::string& dir, std::string_view name, const char* extension) {
    std::string path = dir + "/" + std::string(name);
    const std::size_t slash = name.rfind('/');
    const std::size_t point = name.find('.', slash == std::string_view::npos ? 0 : slash + 1);
    if (point == std::string_view::npos) {
        path += extension;
    }
    return path;
}

constexpr std::string_view undefined_text = "--undefined prompt/message--";
constexpr int highest_allowed = 10000;

void message_section(Line_reader& reader, std::size_t text_size, const std::string& outdir) {
    std::string_view line;
    std::string text;
    // First pass: the highest message number.
    const std::size_t start = reader.position();
    int highest = 0;
    for (;;) {
        if (!reader.next(line)) {
            fail("end of file inside a MSG section");
        }
        std::size_t pos = 0;
        const std::string word = upper(next_token(line, pos));
        if (word == "END") {
            break;
        }
        if (word == "MSG") {
            const int number = parse_short(line, pos);
            if (number < 1 || number > highest_allowed) {
                fail("invalid message number " + std::to_string(number));
            }
            highest = std::max(highest, number);
        }
    }
    reader.rewind(start);

    // Main pass: the text area and the index in memory, written at the end.
    std::string path;
    std::vector<std::int32_t> index;
    std::string area;
    for (;;) {
        if (!reader.next(line)) {
            fail("end of file inside a MSG section");
        }
        std::size_t pos = 0;
        const std::string word = upper(next_token(line, pos));
        if (word == "END") {
            if (upper(next_token(line, pos)) != "MSG") {
                fail("\"MSG\" word expected");
            }
            break;
        }
        if (word == "FILE") {
            if (upper(next_token(line, pos)) != "NEW" || !path.empty()) {
                fail("only one FILE NEW line in a MSG section is supported");
            }
            path = file_name(outdir, next_token(line, pos), ".MSG");
            index.assign(static_cast<std::size_t>(highest), 0);
            area.reserve(text_size); // the texts are never longer than their lines
            area.push_back(static_cast<char>(undefined_text.size()));
            area.push_back(0);
            area.append(undefined_text);
        } else if (word == "MSG") {
            const int number = parse_short(line, pos);
            if (path.empty()) {
                fail("MSG line before the FILE line");
            }
            if (number < 1 || number > highest) {
                fail("message number out of range " + std::to_string(number));
            }
            // The rest of the statement, its tokens joined, over lines that end in a backslash.
            text.clear();
            for (;;) {
                const bool continues = !line.empty() && line.back() == '\\';
                if (continues) {
                    line.remove_suffix(1);
                }
                while (pos < line.size()) {
                    text.append(next_token(line, pos));
                }
                if (!continues) {
                    break;
                }
                reader.next(line);
                pos = 0;
            }
            index[static_cast<std::size_t>(number - 1)] = static_cast<std::int32_t>(area.size());
            const std::size_t length_at = area.size();
            area.append(2, '\0');
            append_expanded(text, area);
            const std::size_t length = area.size() - length_at - 2;
            area[length_at] = static_cast<char>(length & 0xff);
            area[length_at + 1] = static_cast<char>((length >> 8) & 0xff);
        } else {
            fail("command not supported in a MSG section: " + word);
        }
    }
    if (path.empty()) {
        return;
    }
    Buffered_writer out(path);
    out.put32(14 + 4 * highest);
    out.put32(static_cast<std::int32_t>(area.size()));
    out.put32(14);
    out.put16(highest);
    for (const std::int32_t entry : index) {
        out.put32(entry);
    }
    out.put(area.data(), area.size());
    out.close();
}

// A vocabulary record: the word, the index number, the next word of its level and the first
// word of the level below. Record 1 is the header, whose last field heads the top level.
struct Word_record {
    std::array<char, 10> word;
    int index;
    int next;
    int first_following;
};

constexpr std::size_t most_records = 2048;

void vocabulary_section(Line_reader& reader, const std::string& outdir) {
    std::string_view line;
    std::string path;
    std::vector<Word_record> records; // records[k - 1] is record k
    std::vector<int> last_of_level;   // by record number: the last word of the level below it
    std::unordered_map<std::string, int> lookup; // parent record and padded word -> record
    std::string key;
    for (;;) {
        if (!reader.next(line)) {
            fail("end of file inside a VNP section");
        }
        std::size_t pos = 0;
        const std::string word = upper(next_token(line, pos));
        if (word == "END") {
            if (upper(next_token(line, pos)) != "VNP") {
                fail("\"VNP\" word expected");
            }
            break;
        }
        if (word == "FILE") {
            if (upper(next_token(line, pos)) != "NEW" || !path.empty()) {
                fail("only one FILE NEW line in a VNP section is supported");
            }
            path = file_name(outdir, next_token(line, pos), ".VNP");
            records.reserve(most_records);
            records.push_back(
                Word_record{{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, 0, 0, 0});
            last_of_level.assign(most_records + 1, 0);
            lookup.reserve(most_records);
        } else if (word == "CMD") {
            if (path.empty()) {
                fail("CMD line before the FILE line");
            }
            const int number = parse_short(line, pos);
            int parent = 1;
            std::string_view token = next_token(line, pos);
            if (token.empty()) {
                fail("CMD line without a word");
            }
            for (;;) {
                if (token.size() > 10) {
                    fail("word too long (more than 10 chars)");
                }
                std::array<char, 10> padded;
                padded.fill(' ');
                std::memcpy(padded.data(), token.data(), token.size());
                key.assign(reinterpret_cast<const char*>(&parent), sizeof parent);
                key.append(padded.data(), padded.size());
                const auto found = lookup.find(key);
                if (found != lookup.end()) {
                    parent = found->second;
                    token = next_token(line, pos);
                    if (token.empty()) {
                        fail("not enough words for this command, last index number was " +
                             std::to_string(records[static_cast<std::size_t>(parent - 1)].index));
                    }
                    continue;
                }
                if (!next_token(line, pos).empty()) {
                    fail("too many words for this command");
                }
                if (records.size() >= most_records) {
                    fail("more than 2047 words");
                }
                const int added = static_cast<int>(records.size()) + 1;
                records.push_back(Word_record{padded, number, 0, 0});
                int& last = last_of_level[static_cast<std::size_t>(parent)];
                if (last == 0) {
                    records[static_cast<std::size_t>(parent - 1)].first_following = added;
                } else {
                    records[static_cast<std::size_t>(last - 1)].next = added;
                }
                last = added;
                lookup.emplace(key, added);
                break;
            }
        } else {
            fail("command not supported in a VNP section: " + word);
        }
    }
    if (path.empty()) {
        return;
    }
    records[0].index = static_cast<int>(records.size()) + 1; // the header's next free record
    Buffered_writer out(path);
    for (const Word_record& record : records) {
        out.put(record.word.data(), record.word.size());
        out.put16(record.index);
        out.put16(record.next);
        out.put16(record.first_following);
    }
    out.close();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: least-work-zebu DEFINITIONS OUTDIR\n");
        return 2;
    }
    const std::string text = read_file(argv[1]);
    const std::string outdir = argv[2];
    Line_reader reader(text);
    std::string_view line;
    while (reader.next(line)) {
        std::size_t pos = 0;
        const std::string word = upper(next_token(line, pos));
        if (word == "END") {
            break;
        }
        if (word != "BEGIN") {
            fail("command not supported outside a section: " + word);
        }
        const std::string section = upper(next_token(line, pos));
        if (section == "MSG") {
            message_section(reader, text.size(), outdir);
        } else if (section == "VNP") {
            vocabulary_section(reader, outdir);
        } else {
            fail("section not supported: " + section);
        }
    }
    return 0;
}
