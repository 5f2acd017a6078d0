// The least work of kelv's job on a tool-path file: read it block by block through a 64 KiB
// buffer, split every block into its tokens (runs of number, letter, line-end and other bytes),
// convert the number of every addressed field, and write one line per block: the block number
// and X, Y and Z with at most four decimals, through a 64 KiB buffered writer.
//
// usage: least-work-kelv TOOLPATH.nc2 OUTPUT
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "least-work-kelv: %s\n", what.c_str());
    std::exit(1);
}

enum Byte_class : std::uint8_t { other_byte, number_byte, letter_byte, line_end_byte };

constexpr std::array<Byte_class, 256> byte_classes = [] {
    std::array<Byte_class, 256> classes{};
    for (int c = '0'; c <= '9'; ++c) {
        classes[static_cast<std::size_t>(c)] = number_byte;
    }
    classes['-'] = number_byte;
    classes['.'] = number_byte;
    for (int c = 'A'; c <= 'Z'; ++c) {
        classes[static_cast<std::size_t>(c)] = letter_byte;
        classes[static_cast<std::size_t>(c + 32)] = letter_byte;
    }
    classes['\r'] = line_end_byte;
    classes['\n'] = line_end_byte;
    return classes;
}();

Byte_class class_of(char c) {
    return byte_classes[static_cast<unsigned char>(c)];
}

enum Field_kind : std::uint8_t { no_field, real_field, integer_field };

// By upper-case letter: which words address a field, and of which kind.
constexpr std::array<Field_kind, 26> field_kinds = [] {
    std::array<Field_kind, 26> kinds{};
    for (const char c : std::string_view("ADFIJKPRSUWXYZ")) {
        kinds[static_cast<std::size_t>(c - 'A')] = real_field;
    }
    for (const char c : std::string_view("BEGMQT")) {
        kinds[static_cast<std::size_t>(c - 'A')] = integer_field;
    }
    return kinds;
}();

constexpr double toler_min = 0.0005;

class Buffered_writer {
  public:
    explicit Buffered_writer(const char* path) : path_(path), file_(std::fopen(path, "wb")) {
        if (file_ == nullptr) {
            fail("cannot create " + path_);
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

    // Room for size more bytes at the returned pointer; commit() says how many were used.
    char* room(std::size_t size) {
        if (used_ + size > buffer_.size()) {
            flush();
        }
        return buffer_.data() + used_;
    }
    void commit(std::size_t size) { used_ += size; }
    void close() {
        flush();
        const int result = std::fclose(file_);
        file_ = nullptr;
        if (result != 0) {
            fail("cannot close " + path_);
        }
    }

  private:
    void flush() {
        if (used_ != 0 && std::fwrite(buffer_.data(), 1, used_, file_) != used_) {
            fail("cannot write " + path_);
        }
        used_ = 0;
    }

    std::string path_;
    std::FILE* file_;
    std::array<char, 65536> buffer_{};
    std::size_t used_ = 0;
};

// Fields as the blocks leave them; values are kept from block to block.
struct Fields {
    std::array<double, 26> real{};
    std::array<int, 26> integer{};
    Fields() {
        real['F' - 'A'] = 1.0;
        real['S' - 'A'] = 1000.0;
        integer['G' - 'A'] = 999;
        integer['T' - 'A'] = 1;
    }
};

// The decimal number of a number token as the nearest double: mantissas of up to 15 digits
// with up to 22 decimals are exact in a double, and one division rounds correctly; longer ones
// go to std::from_chars.
double parse_real(const char* p, const char* const end) {
    const char* const start = p;
    const bool negative = *p == '-';
    p += negative ? 1 : 0;
    std::uint64_t mantissa = 0;
    int digits = 0;
    int decimals = -1; // -1 until the point
    for (; p < end; ++p) {
        if (*p >= '0' && *p <= '9') {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
            ++digits;
            decimals += decimals >= 0 ? 1 : 0;
        } else if (*p == '.' && decimals < 0) {
            decimals = 0;
        } else {
            break;
        }
    }
    if (digits > 15 || decimals > 22) {
        double value = 0.0;
        std::from_chars(start, end, value);
        return value;
    }
    static constexpr std::array<double, 23> powers{1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    double value = static_cast<double>(mantissa);
    if (decimals > 0) {
        value /= powers[static_cast<std::size_t>(decimals)];
    }
    return negative ? -value : value;
}

// Writes the value rounded to four decimals as printf's "%.4f" does (the exact binary value,
// ties to even), trailing zeros cut down to one decimal, and no minus sign before a zero.
char* put_coordinate(char* out, char letter, double value) {
    *out++ = ' ';
    *out++ = letter;
    if (!(std::fabs(value) < 1e14)) { // large values and NaN: the library's exact formatter
        out = std::to_chars(out, out + 400, value, std::chars_format::fixed, 4).ptr;
        while (out[-1] == '0' && out[-2] != '.') {
            --out;
        }
        return out;
    }
    // value = m * 2^(biased exponent - 1075) exactly, and m * 10^4 = (m * 625) * 2^4, where
    // m * 625 fits 64 bits as m < 2^53.
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
    std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased != 0) {
        m |= std::uint64_t{1} << 52;
    }
    const std::uint64_t product = m * 625;
    const int shift = 1075 - (biased != 0 ? biased : 1) - 4; // value * 10^4 = product / 2^shift
    std::uint64_t scaled = 0;
    if (shift <= 0) {
        scaled = product << -shift;
    } else if (shift < 64) {
        scaled = product >> shift;
        const std::uint64_t rest = product & ((std::uint64_t{1} << shift) - 1);
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        if (rest > half || (rest == half && (scaled & 1) != 0)) {
            ++scaled;
        }
    }
    if (std::signbit(value) && scaled != 0) {
        *out++ = '-';
    }
    out = std::to_chars(out, out + 24, scaled / 10000).ptr;
    *out++ = '.';
    unsigned decimals = static_cast<unsigned>(scaled % 10000);
    int kept = 4;
    while (kept > 1 && decimals % 10 == 0) {
        decimals /= 10;
        --kept;
    }
    for (int i = kept - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + decimals % 10);
        decimals /= 10;
    }
    return out + kept;
}

class Block_reader {
  public:
    explicit Block_reader(Buffered_writer& out) : out_(out) {}

    // Takes whole tokens [begin, end): the caller cuts the input only between two tokens.
    void take(const char* p, const char* const end) {
        while (p < end) {
            const Byte_class kind = class_of(*p);
            const char* token = p;
            do {
                ++p;
            } while (p < end && class_of(*p) == kind);
            open_ = true;
            if (pending_ != 0) {
                value(token, p, kind);
            } else if (kind == letter_byte) {
                const int letter = (*token & ~0x20) - 'A';
                if (field_kinds[static_cast<std::size_t>(letter)] != no_field) {
                    pending_ = letter + 1;
                }
            } else if (kind == line_end_byte) {
                end_block();
            }
        }
    }
    void finish() {
        if (open_) {
            end_block();
        }
    }
    long blocks() const { return blocks_; }

  private:
    void value(const char* token, const char* end, Byte_class kind) {
        const auto letter = static_cast<std::size_t>(pending_ - 1);
        pending_ = 0;
        const bool real = field_kinds[letter] == real_field;
        if (kind != number_byte) {
            std::fprintf(stderr, "error %.*s expected %s\n", static_cast<int>(end - token), token,
                         real ? "FLOAT" : "SHORT");
            return;
        }
        if (real) {
            double number = parse_real(token, end);
            if (letter == 'F' - 'A' && number < toler_min) {
                number = toler_min;
            }
            fields_.real[letter] = number;
        } else {
            int number = 0;
            std::from_chars(token, end, number);
            if (letter == 'B' - 'A') {
                number = number == 1 ? 10000 : -1000;
            }
            fields_.integer[letter] = number;
        }
    }
    void end_block() {
        open_ = false;
        ++blocks_;
        char* const start = out_.room(1400);
        char* out = start;
        *out++ = 'N';
        out = std::to_chars(out, out + 24, blocks_ * 10).ptr;
        out = put_coordinate(out, 'X', fields_.real['X' - 'A']);
        out = put_coordinate(out, 'Y', fields_.real['Y' - 'A']);
        out = put_coordinate(out, 'Z', fields_.real['Z' - 'A']);
        *out++ = '\r';
        *out++ = '\n';
        out_.commit(static_cast<std::size_t>(out - start));
    }

    Buffered_writer& out_;
    Fields fields_;
    int pending_ = 0; // 1 + the letter whose number comes next, or 0
    bool open_ = false;
    long blocks_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: least-work-kelv TOOLPATH.nc2 OUTPUT\n");
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr) {
        fail(std::string("cannot open ") + argv[1]);
    }
    std::setvbuf(in, nullptr, _IONBF, 0);
    Buffered_writer out(argv[2]);
    Block_reader reader(out);
    std::vector<char> buffer(65536);
    std::size_t filled = 0;
    for (;;) {
        const std::size_t got = std::fread(buffer.data() + filled, 1, buffer.size() - filled, in);
        if (got == 0) {
            if (std::ferror(in) != 0) {
                fail(std::string("cannot read ") + argv[1]);
            }
            reader.take(buffer.data(), buffer.data() + filled);
            break;
        }
        filled += got;
        // Cut after the last line end that a byte of another class follows, so that neither a
        // token nor a block is split.
        std::size_t cut = filled;
        while (cut > 0 && class_of(buffer[cut - 1]) != line_end_byte) {
            --cut;
        }
        if (cut == filled) {
            while (cut > 0 && class_of(buffer[cut - 1]) == line_end_byte) {
                --cut;
            }
            while (cut > 0 && class_of(buffer[cut - 1]) != line_end_byte) {
                --cut;
            }
        }
        if (cut == 0) {
            if (filled == buffer.size()) {
                buffer.resize(buffer.size() * 2); // a block longer than the buffer
            }
            continue;
        }
        reader.take(buffer.data(), buffer.data() + cut);
        filled -= cut;
        std::memmove(buffer.data(), buffer.data() + cut, filled);
    }
    std::fclose(in);
    reader.finish();
    out.close();
    return 0;
}
