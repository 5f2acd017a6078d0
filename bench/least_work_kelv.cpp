// The least work of kelv's job with the example mill post-processor: the NC file that
// `kelv JOB @mill` writes, byte for byte, and its summary line, for the jobs that
// bench/gen_job.py writes (straight moves, arcs across quadrants, cutter compensation, drilling
// cycles with and without a dwell, tool changes, one or more operations).
//
// The host's operations (which events come, with which values) and the mill post's answer to
// each event (examples/post_interpreter/mill.lst) are written out as plain C++ over the same
// variables and slots; the tool-path file is scanned in place through a 64 KiB buffer, numbers
// are converted exactly, the NC numbers are written with exact fixed-point arithmetic, and all
// output goes through one 64 KiB buffered writer. Anything outside what the generator writes
// (threads, offsets, approaches, include files, other header records) stops the program with a
// message rather than writing other bytes.
//
// usage: least-work-kelv JOB OUTPUT   (reads JOB.job, and for each entry NAME.txt and NAME.nc2)
#include <algorithm>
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

std::string read_whole_file(const std::string& path) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        fail("cannot open " + path);
    }
    std::string text;
    std::array<char, 4096> chunk{};
    for (std::size_t got = 0; (got = std::fread(chunk.data(), 1, chunk.size(), in)) != 0;) {
        text.append(chunk.data(), got);
    }
    std::fclose(in);
    return text;
}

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

    // Room for `size` more bytes at the returned pointer; commit() says where the bytes end.
    char* room(std::size_t size) {
        if (used_ + size > buffer_.size()) {
            flush();
        }
        return buffer_.data() + used_;
    }
    void commit(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }
    template <std::size_t size> void text(const char (&bytes)[size]) {
        char* out = room(size - 1);
        std::memcpy(out, bytes, size - 1);
        commit(out + size - 1);
    }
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

// ---- numbers ----

constexpr std::array<double, 23> powers_of_ten{1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The decimal number [-]digits[.digits] at p as the nearest double, and the end of its token
// (a run of digits, "-" and "."): up to 15 digits with up to 22 decimals are exact in a double
// and one division rounds correctly; other texts go to std::from_chars, which stops where the
// number ends as the real conversion does.
double parse_real(const char*& p, const char* const end) {
    const char* const start = p;
    const bool negative = *p == '-';
    p += negative ? 1 : 0;
    std::uint64_t mantissa = 0;
    int digits = 0;
    for (; p < end && static_cast<unsigned>(*p - '0') < 10; ++p, ++digits) {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    int decimals = 0;
    if (p < end && *p == '.') {
        for (++p; p < end && static_cast<unsigned>(*p - '0') < 10; ++p, ++decimals) {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
        }
    }
    const bool plain = p == end || (*p != '-' && *p != '.');
    if (!plain || digits + decimals > 15 || decimals > 22) {
        double value = 0.0;
        std::from_chars(start, end, value);
        while (p < end && (static_cast<unsigned>(*p - '0') < 10 || *p == '-' || *p == '.')) {
            ++p;
        }
        return value;
    }
    double value = static_cast<double>(mantissa);
    if (decimals > 0) {
        value /= powers_of_ten[static_cast<std::size_t>(decimals)];
    }
    return negative ? -value : value;
}

// The leading integer part of a number token, as a 16-bit field holds it.
std::int16_t parse_short(const char*& p, const char* const end) {
    const char* const start = p;
    int value = 0;
    const auto [stop, error] = std::from_chars(p, end, value);
    if (error != std::errc{} || value < -32768 || value > 32767) {
        fail("integer field out of range: " + std::string(start, end - start < 20 ? end : p + 20));
    }
    p = stop;
    while (p < end && (static_cast<unsigned>(*p - '0') < 10 || *p == '-' || *p == '.')) {
        ++p;
    }
    return static_cast<std::int16_t>(value);
}

// The number formats the mill post uses: its coordinates (code -11103: point kept, 3 decimals,
// trailing zeros cut down to one), whole numbers (code 0) and the default of every event
// (code -11134: 4 decimals cut down to one).
enum class Number_format : std::uint8_t { event_default, coordinate, whole };

// Writes round(|value| x 10^decimals) as printf's "%.*f" rounds it (the exact binary value, ties
// to even): the integer part, then, when decimals > 0, the point and the decimals with trailing
// zeros cut down to `kept`. A minus sign only before a non-zero result. `rounded` is the value of
// the printf text. Values of 1e14 and above, the infinities and NaN go through snprintf.
template <int decimals, int kept> char* put_fixed(char* out, double value, double& rounded) {
    constexpr std::uint64_t scale = [] {
        std::uint64_t s = 1;
        for (int i = 0; i < decimals; ++i) {
            s *= 10;
        }
        return s;
    }();
    if (!(std::fabs(value) < 1e14)) [[unlikely]] {
        std::array<char, 400> text{};
        const int length = std::snprintf(text.data(), text.size(), "%#.*f", decimals, value);
        rounded = std::strtod(text.data(), nullptr);
        const char* first = text.data();
        const char* last = first + length;
        if (rounded == 0.0 && *first == '-') {
            ++first;
        }
        if constexpr (decimals == 0) {
            --last; // the point
        } else {
            while (last - std::find(first, last, '.') - 1 > kept && last[-1] == '0') {
                --last;
            }
        }
        std::memcpy(out, first, static_cast<std::size_t>(last - first));
        return out + (last - first);
    }
    // value = m x 2^(biased - 1075) exactly, and m x 10^d = (m x 5^d) x 2^d, where m x 5^d fits
    // 64 bits for d up to 4 as m < 2^53.
    constexpr std::uint64_t five_to_d = scale >> decimals;
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
    std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased != 0) {
        m |= std::uint64_t{1} << 52;
    }
    const std::uint64_t product = m * five_to_d;
    const int shift = 1075 - (biased != 0 ? biased : 1) - decimals;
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
    const bool negative = std::signbit(value);
    const double magnitude = static_cast<double>(scaled) / static_cast<double>(scale);
    rounded = negative ? -magnitude : magnitude;
    if (negative && scaled != 0) {
        *out++ = '-';
    }
    out = std::to_chars(out, out + 24, scaled / scale).ptr;
    if constexpr (decimals > 0) {
        *out++ = '.';
        auto fraction = static_cast<unsigned>(scaled % scale);
        int digits = decimals;
        while (digits > kept && fraction % 10 == 0) {
            fraction /= 10;
            --digits;
        }
        for (int i = digits - 1; i >= 0; --i) {
            out[i] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        out += digits;
    }
    return out;
}

// ---- the run ----

constexpr double toler_min = 0.0005;
constexpr double unknown = 999999;

// A value the post's `if` takes as true, and its `<>` and `=`.
bool truth(double v) {
    return std::fabs(v) >= toler_min;
}
double differ(double a, double b) {
    return std::fabs(a - b) >= 0.000001 ? 1.0 : 0.0;
}
double same(double a, double b) {
    return std::fabs(a - b) < 0.000001 ? 1.0 : 0.0;
}

struct Point {
    double x = 0;
    double y = 0;
    double z = 0;
};

// The fields of a block, kept from block to block.
struct Fields {
    double x = 0, y = 0, z = 0, i = 0, j = 0, k = 0, r = 0, p = 0, f = 1.0;
    std::int16_t g = 999, m = 0, t = 0, q = 0, e = 0;
};

class Run {
  public:
    explicit Run(Buffered_writer& out) : nc_(out) { event_start(); }

    // ---- the header file, the job's entries ----
    void set_offset_z(double z) { offset_z_ = z; }
    void set_home(const Point& p) { home_ = p; }
    void set_tool(const Point& p, std::int16_t tool) {
        tool_point_ = p;
        current_tool_ = tool;
        clearance_ = static_cast<float>(p.z);
        tool_record_seen_ = true;
    }
    void start_header_pass() { tool_record_seen_ = false; }
    bool tool_record_seen() const { return tool_record_seen_; }
    void set_rates(float spindle, float feed) {
        spindle_ = spindle;
        feed_rate_ = std::max(feed, static_cast<float>(toler_min));
    }
    void set_end(const Point& p) {
        end_point_ = p;
        end_point_seen_ = true;
    }
    void initial_tool_change() { tool_change(tool_point_.x, tool_point_.y, tool_point_.z); }
    void start_tool_path_file() {
        b_ = Fields{};
        b_.t = current_tool_;
        v13_ = 3.0;
        v6_ = feed_rate_;
        v19_ = spindle_;
    }
    void take_tool_path(const std::string& path);
    void end_of_run() {
        if (end_point_seen_) {
            v26_ = std::max(end_point_.z, static_cast<double>(clearance_));
            event_clearance();
            v24_ = end_point_.x;
            v25_ = end_point_.y;
            event_move();
        }
        event_run_end();
    }
    void summary() const {
        std::printf("Cycle time = %.3f, length = %.3f\n", cycle_time_, total_length_);
    }

  private:
    // Takes whole blocks [p, end); `last` when the file ends with them.
    void take_blocks(const char* p, const char* end, bool last);
    void read_field(char letter, const char*& p, const char* end);

    // ---- the host's operations ----
    void execute_block() {
        if (b_.t != current_tool_) {
            current_tool_ = b_.t;
            tool_change(b_.x, b_.y, b_.z);
            b_.m = 0;
            return;
        }
        switch (b_.g) {
        case 0:
        case 1:
            if (first_move_) {
                first_move_ = false;
            } else {
                straight_move(b_.g, b_.x, b_.y, b_.z);
            }
            break;
        case 2:
        case 3:
            arc(b_.g);
            break;
        case 33:
        case 76:
            fail("threads are not written by the generator");
        case 40:
        case 41:
        case 42:
            if (b_.g != compensation_) {
                set_compensation(b_.g);
            }
            b_.g = 999;
            break;
        case 999:
            break;
        default:
            cycle_handling();
            break;
        }
        if (b_.m > 0 && b_.m != 3) {
            v13_ = b_.m;
            event_misc_code();
        }
        b_.m = 0;
    }

    void account(const Point& to, bool rapid) {
        const double dx = to.x - v24_;
        const double dy = to.y - v25_;
        const double dz = to.z - v26_;
        const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        total_length_ += distance;
        const double rate = rapid ? rapid_feed_ : static_cast<double>(feed_rate_);
        if (rate != 0.0) {
            cycle_time_ += distance / rate;
        }
    }

    void straight_move(std::int16_t g, double x, double y, double z) {
        v6_ = feed_rate_;
        v7_ = g;
        v19_ = spindle_;
        if (!first_move_) {
            account({x, y, z}, g == 0);
        }
        v24_ = x;
        v25_ = y;
        event_move(); // the move-splitting mode is never 10000: X and Y first, then Z
        v26_ = z;
        event_move();
        if (end_of_file_) {
            v13_ = 2.0;
            event_move();
        }
        first_move_ = false;
    }

    bool differs(const Point& p) const {
        return std::fabs(v24_ - p.x) > toler_min || std::fabs(v25_ - p.y) > toler_min ||
               std::fabs(v26_ - p.z) > toler_min;
    }
    void arc_step(const Point& p) {
        if (differs(p)) {
            v24_ = p.x;
            v25_ = p.y;
            v26_ = p.z;
            event_arc();
        }
    }
    void arc(std::int16_t g) {
        v6_ = feed_rate_;
        v7_ = g;
        v19_ = spindle_;
        v9_ = b_.i;
        v10_ = b_.j;
        const double r = b_.r;
        const std::array<Point, 4> points{{{b_.i, b_.j + r, b_.k},
                                           {b_.i - r, b_.j, b_.k},
                                           {b_.i, b_.j - r, b_.k},
                                           {b_.i + r, b_.j, b_.k}}};
        const int n = b_.e - b_.q;
        const int count = std::min(g == 3 ? std::max(n, 0) : std::abs(n), 4);
        for (int step = 0; step < count; ++step) {
            const int q = g == 3 ? b_.q + step : b_.q - 1 - step;
            arc_step(points[static_cast<std::size_t>(((q - 1) % 4 + 4) % 4)]);
        }
        const Point end{b_.x, b_.y, b_.z};
        if (!first_move_) {
            account(end, false);
        }
        arc_step(end);
        first_move_ = false;
    }

    void cycle_call(std::int16_t c) {
        v6_ = b_.f;
        v19_ = spindle_;
        v28_ = c;
        if (c == 80) {
            event_cycle();
            cycle_active_ = false;
            return;
        }
        cycle_active_ = true;
        if (!first_move_) {
            account({b_.x, b_.y, b_.z}, c == 0);
        }
        v24_ = b_.x;
        v25_ = b_.y;
        event_move();
        v27_ = 3.0;
        v28_ = c;
        v29_ = b_.r;
        v30_ = b_.z;
        v31_ = b_.p;
        event_cycle();
        first_move_ = false;
    }
    void cycle_handling() {
        const std::int16_t g = b_.g;
        if (!cycle_active_ || g == 80) {
            cycle_call(g);
        } else if (std::fabs(v29_ - b_.r) > toler_min) {
            cycle_call(80);
            straight_move(0, v24_, v25_, std::max(v29_, b_.r));
            cycle_call(g);
        } else {
            b_.g = 0;
            straight_move(0, b_.x, b_.y, b_.r);
        }
    }

    void set_compensation(std::int16_t code) {
        v11_ = code;
        event_compensation();
        compensation_ = code;
    }

    void tool_change(double x, double y, double z) {
        const double tool_number = current_tool_;
        if (compensation_ != 40) {
            set_compensation(40);
        }
        v27_ = tool_number;
        event_tool_retract();
        v7_ = 0;
        if (first_move_) {
            event_program_start();
        }
        v24_ = home_.x;
        v25_ = home_.y;
        event_move();
        v27_ = tool_number;
        event_tool_change();
        v6_ = feed_rate_;
        v19_ = spindle_;
        v27_ = 0;
        v28_ = 0;
        v30_ = 0;
        v31_ = 0;
        event_spindle();
        v7_ = 0;
        if (first_move_) {
            total_length_ = 0;
            cycle_time_ = 0;
        } else {
            account({x, y, z}, true);
        }
        v24_ = x;
        v25_ = y;
        event_move();
        v26_ = std::max(v26_, 2.0 * offset_z_ + static_cast<double>(clearance_));
        event_move();
        v7_ = 0;
        v27_ = tool_number;
        if (std::fabs(v26_ - z) > 0.001) {
            v26_ = z;
            event_clearance();
        }
    }

    // ---- the mill post: its routines ----
    void prt_no(double value) {
        char* out = nc_.room(400);
        switch (format_) {
        case Number_format::event_default:
            out = put_fixed<4, 1>(out, value, v12_);
            break;
        case Number_format::coordinate:
            out = put_fixed<3, 1>(out, value, v12_);
            break;
        case Number_format::whole:
            // Sequence numbers, codes and feeds are whole numbers: their digits as they are.
            if (value >= 0 && value < 2147483648.0 && value == std::floor(value)) {
                v12_ = value;
                out = std::to_chars(out, out + 12, static_cast<std::uint32_t>(value)).ptr;
            } else {
                out = put_fixed<0, 0>(out, value, v12_);
            }
            break;
        }
        nc_.commit(out);
    }
    void begin_event() { format_ = Number_format::event_default; }
    void sequence_number() {
        nc_.text("N");
        format_ = Number_format::whole;
        v14_ += 10;
        prt_no(v14_);
    }
    void line() {
        if (!truth(l_line_open_)) {
            sequence_number();
            format_ = Number_format::coordinate;
            l_line_open_ = 1;
        }
    }
    void end_line() {
        if (truth(l_line_open_)) {
            nc_.text("\r\n");
            l_line_open_ = 0;
        }
    }
    void num(double value) {
        format_ = Number_format::coordinate;
        prt_no(value);
    }
    void num_int(double value) {
        format_ = Number_format::whole;
        prt_no(value);
    }
    // A word and its value in the current format; the value as written.
    double write_word(const char (&word)[3], double value) {
        nc_.text(word);
        prt_no(value);
        return v12_;
    }
    // " X.." and the like: the word, the value in the current format, the value kept as written.
    void write_axis(const char (&word)[3], double value, double& last) {
        nc_.text(word);
        prt_no(value);
        last = value;
    }
    // The post's put_x, put_y and put_z: the axis word on the open (or a new) line when the
    // value changed; X and Y keep the value as written as an arc's start.
    void put_axis(const char (&word)[3], double value, double& last, double* written) {
        if (truth(differ(value, last))) {
            line();
            format_ = Number_format::coordinate;
            write_axis(word, value, last);
            if (written != nullptr) {
                *written = v12_;
            }
        }
    }
    void put_rapid() {
        if (truth(l_motion_)) {
            line();
            nc_.text(" G0");
            l_motion_ = 0;
        }
    }
    void update_special() { l_special_ = l_cycle_ + l_tool_change_ + l_after_tool_; }
    void forget_position() {
        l_x_ = unknown;
        l_y_ = unknown;
        l_z_ = unknown;
        l_motion_ = -1;
        l_feed_ = -1;
        l_after_clearance_ = 0;
        l_after_g40_ = 0;
    }
    void comp_off() {
        if (truth(l_comp_)) {
            line();
            nc_.text(" G40");
            end_line();
            l_comp_ = 0;
            l_after_g40_ = 1;
        }
    }
    double changed_axes() const {
        return differ(v24_, l_x_) + differ(v25_, l_y_) + differ(v26_, l_z_);
    }

    // ---- the mill post: its events ----
    void event_start() { // 1 (its text goes to the console)
        begin_event();
        v14_ = 0;
        rapid_feed_ = 5000;
        l_peck_ = 2;
        forget_position();
    }
    void event_program_start() { // 2 (then 7, which does nothing)
        begin_event();
        if (truth(l_started_)) {
            return;
        }
        l_started_ = 1;
        nc_.text("%\r\nO1000 (KELV MILL)\r\n");
        line();
        nc_.text(" G90 G21 G17 G40 G49 G80");
        end_line();
    }
    void event_run_end() { // 3
        begin_event();
        comp_off();
        for (const std::string_view words :
             {" M5", " M9", " G91 G28 Z0.", " G28 X0. Y0.", " G90", " M30"}) {
            line();
            char* out = nc_.room(words.size());
            nc_.commit(std::copy(words.begin(), words.end(), out));
            end_line();
        }
        nc_.text("%\r\n");
    }
    void event_move() { // 4
        begin_event();
        if (!truth(l_special_)) {
            move_plain();
            return;
        }
        if (truth(l_tool_change_)) {
            return; // the tool change retracts with G28 instead
        }
        if (truth(l_cycle_)) { // the next hole of a drilling cycle: X and Y only
            if (truth(differ(v24_, l_x_))) {
                line();
                write_axis(" X", v24_, l_x_);
                l_arc_x_ = v12_;
            }
            if (truth(differ(v25_, l_y_))) {
                line();
                write_axis(" Y", v25_, l_y_);
                l_arc_y_ = v12_;
            }
        } else if (truth(changed_axes())) { // after a tool change
            if (!truth(l_after_tool_)) {
                move_plain();
                return;
            }
            if (truth(same(l_after_tool_, 1))) {
                put_rapid();
                put_axis(" X", v24_, l_x_, &l_arc_x_);
                put_axis(" Y", v25_, l_y_, &l_arc_y_);
                l_after_tool_ = 2;
            } else {
                put_rapid();
                line();
                nc_.text(" G43 H");
                num_int(l_tool_);
                put_axis(" Z", v26_, l_z_, nullptr);
                l_after_tool_ = 0;
                update_special();
            }
        }
        end_line();
    }
    void move_plain() {
        if (truth(changed_axes())) {
            l_after_g40_ = 0;
        } else {
            if (!truth(l_after_g40_)) {
                return;
            }
            l_after_g40_ = 0;
            l_x_ = unknown;
            l_y_ = unknown;
        }
        l_move_code_ = v7_;
        if (truth(l_after_clearance_)) {
            l_after_clearance_ = 0;
            l_move_code_ = 0;
        } else if (truth(v28_) && truth(differ(v28_, 80))) {
            l_move_code_ = 0; // the rapid positioning to a cycle's first hole
        }
        sequence_number();
        format_ = Number_format::coordinate;
        if (truth(differ(l_move_code_, l_motion_))) {
            if (truth(l_move_code_)) {
                nc_.text(" G1");
            } else {
                nc_.text(" G0");
            }
            l_motion_ = l_move_code_;
        }
        if (truth(differ(v24_, l_x_))) {
            write_axis(" X", v24_, l_x_);
            l_arc_x_ = v12_;
        }
        if (truth(differ(v25_, l_y_))) {
            write_axis(" Y", v25_, l_y_);
            l_arc_y_ = v12_;
        }
        if (truth(differ(v26_, l_z_))) {
            write_axis(" Z", v26_, l_z_);
        }
        if (truth(l_move_code_) && truth(differ(v6_, l_feed_))) {
            nc_.text(" F");
            format_ = Number_format::whole;
            prt_no(v6_);
            l_feed_ = v6_;
        }
        nc_.text("\r\n");
    }
    void event_arc() { // 5: the centre incremental from the arc's start as written
        begin_event();
        l_after_g40_ = 0;
        sequence_number();
        nc_.text(" G");
        prt_no(v7_);
        l_motion_ = v7_;
        format_ = Number_format::coordinate;
        l_arc_end_x_ = write_word(" X", v24_);
        l_arc_end_y_ = write_word(" Y", v25_);
        if (truth(differ(v26_, l_z_))) {
            write_axis(" Z", v26_, l_z_);
        }
        nc_.text(" I");
        prt_no(v9_ - l_arc_x_);
        nc_.text(" J");
        prt_no(v10_ - l_arc_y_);
        if (truth(differ(v6_, l_feed_))) {
            nc_.text(" F");
            format_ = Number_format::whole;
            prt_no(v6_);
            l_feed_ = v6_;
        }
        nc_.text("\r\n");
        l_x_ = v24_;
        l_y_ = v25_;
        l_arc_x_ = l_arc_end_x_;
        l_arc_y_ = l_arc_end_y_;
    }
    void event_compensation() { // 12
        begin_event();
        line();
        nc_.text(" G");
        num_int(v11_);
        if (!truth(same(v11_, 40))) {
            nc_.text(" D");
            num_int(l_tool_);
        }
        end_line();
        l_comp_ = differ(v11_, 40);
        l_after_g40_ = same(v11_, 40);
    }
    void event_tool_retract() { // 14 (13 does nothing)
        begin_event();
        l_tool_change_ = 1;
        update_special();
    }
    void event_tool_change() { // 15
        begin_event();
        l_tool_change_ = 0;
        line();
        nc_.text(" G91 G28 Z0.");
        end_line();
        line();
        nc_.text(" G90");
        end_line();
        line();
        nc_.text(" T");
        num_int(v27_);
        nc_.text(" M6");
        end_line();
        l_tool_ = v27_;
        forget_position();
        l_after_tool_ = 1;
        update_special();
    }
    void event_misc_code() { // 16: M2, M6 and M30 are the post's own
        begin_event();
        if (truth(same(v13_, 2) + same(v13_, 6) + same(v13_, 30))) {
            return;
        }
        line();
        nc_.text(" M");
        num_int(v13_);
        end_line();
    }
    void event_cycle() { // 18
        begin_event();
        if (truth(same(v28_, 80))) {
            if (!truth(l_cycle_)) {
                return;
            }
            line();
            nc_.text(" G80");
            end_line();
            l_cycle_ = 0;
            update_special();
            l_motion_ = -1;
            l_z_ = unknown;
            return;
        }
        if (!truth(differ(v28_, 4))) { // a dwell
            line();
            nc_.text(" G4 P");
            num(v31_);
            end_line();
            v28_ = 0;
            return;
        }
        l_after_g40_ = 0;
        line();
        nc_.text(" G98 G");
        num_int(v28_);
        format_ = Number_format::coordinate;
        l_arc_x_ = write_word(" X", v24_);
        l_arc_y_ = write_word(" Y", v25_);
        nc_.text(" Z");
        num(v30_);
        nc_.text(" R");
        num(v29_);
        if (!truth(differ(v28_, 83))) {
            nc_.text(" Q");
            num(l_peck_);
        }
        if (truth(v31_)) {
            nc_.text(" P");
            num(v31_);
        }
        nc_.text(" F");
        num_int(v6_);
        end_line();
        l_x_ = v24_;
        l_y_ = v25_;
        l_motion_ = v28_;
        l_feed_ = v6_;
        l_cycle_ = 1;
        update_special();
    }
    void event_spindle() { // 19
        begin_event();
        if (truth(v27_)) {
            return;
        }
        line();
        nc_.text(" S");
        num_int(v19_);
        nc_.text(" M3");
        end_line();
        line();
        nc_.text(" M8");
        end_line();
    }
    void event_clearance() { // 20
        begin_event();
        comp_off();
        l_after_clearance_ = v7_;
        if (truth(differ(v26_, l_z_))) {
            put_rapid();
            put_axis(" Z", v26_, l_z_, nullptr);
            end_line();
        }
    }

    Buffered_writer& nc_;
    Fields b_;
    // The host's settings and state.
    Point home_, tool_point_, end_point_;
    double offset_z_ = 0;
    bool end_point_seen_ = false;
    bool tool_record_seen_ = false;
    std::int16_t current_tool_ = 0;
    std::int16_t compensation_ = 40;
    float feed_rate_ = 0, spindle_ = 0, clearance_ = 0;
    double rapid_feed_ = 100;
    bool first_move_ = true, cycle_active_ = false, end_of_file_ = false;
    double total_length_ = 0, cycle_time_ = 0;
    // The interpreter's variables that the host and the post exchange.
    double v6_ = 0, v7_ = 0, v9_ = 0, v10_ = 0, v11_ = 0, v12_ = 0, v13_ = 0, v14_ = 0, v19_ = 0,
           v24_ = 0, v25_ = 0, v26_ = 0, v27_ = 0, v28_ = 0, v29_ = 0, v30_ = 0, v31_ = 0;
    Number_format format_ = Number_format::event_default;
    // The post's local slots (their numbers in mill.lst).
    double l_x_ = 0, l_y_ = 0, l_z_ = 0;        // 10, 11, 12
    double l_motion_ = 0, l_feed_ = 0;          // 13, 14
    double l_arc_x_ = 0, l_arc_y_ = 0;          // 15, 16
    double l_line_open_ = 0;                    // 21
    double l_cycle_ = 0, l_tool_change_ = 0;    // 30, 31
    double l_after_tool_ = 0, l_tool_ = 0;      // 32, 33
    double l_started_ = 0, l_special_ = 0;      // 34, 35
    double l_move_code_ = 0;                    // 36
    double l_arc_end_x_ = 0, l_arc_end_y_ = 0;  // 37, 38
    double l_after_clearance_ = 0, l_peck_ = 0; // 39, 40
    double l_comp_ = 0, l_after_g40_ = 0;       // 41, 42
};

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

void skip_class(const char*& p, const char* end, Byte_class kind) {
    while (p < end && class_of(*p) == kind) {
        ++p;
    }
}

void Run::read_field(char letter, const char*& p, const char* end) {
    switch (letter) {
    case 'X':
        b_.x = parse_real(p, end);
        break;
    case 'Y':
        b_.y = parse_real(p, end);
        break;
    case 'Z':
        b_.z = parse_real(p, end);
        break;
    case 'I':
        b_.i = parse_real(p, end);
        break;
    case 'J':
        b_.j = parse_real(p, end);
        break;
    case 'K':
        b_.k = parse_real(p, end);
        break;
    case 'R':
        b_.r = parse_real(p, end);
        break;
    case 'P':
        b_.p = parse_real(p, end);
        break;
    case 'F':
        b_.f = std::max(parse_real(p, end), toler_min);
        feed_rate_ = static_cast<float>(b_.f);
        break;
    case 'G':
        b_.g = parse_short(p, end);
        break;
    case 'M':
        b_.m = parse_short(p, end);
        break;
    case 'T':
        b_.t = parse_short(p, end);
        break;
    case 'Q':
        b_.q = parse_short(p, end);
        break;
    case 'E':
        b_.e = parse_short(p, end);
        break;
    case 'S':
        parse_real(p, end);
        break;
    default:
        fail(std::string("a field the generator does not write: ") + letter);
    }
}

void Run::take_blocks(const char* p, const char* const end, const bool last) {
    while (p < end) {
        // One block: its tokens up to and including a line-end token.
        for (;;) {
            if (p == end) {
                break; // the last block of the file, without a line end
            }
            const char c = *p;
            const Byte_class kind = class_of(c);
            if (kind == letter_byte) {
                ++p;
                skip_class(p, end, letter_byte);
                const char letter = static_cast<char>(c & ~0x20);
                if (letter == 'C' || letter == 'H' || letter == 'L' || letter == 'N' ||
                    letter == 'O' || letter == 'V') {
                    continue;
                }
                if (p == end || class_of(*p) != number_byte) {
                    fail(std::string("a field without its number: ") + letter);
                }
                read_field(letter, p, end);
            } else if (kind == line_end_byte) {
                skip_class(p, end, line_end_byte);
                break;
            } else {
                ++p;
                skip_class(p, end, kind); // blanks, or a number of no field
            }
        }
        end_of_file_ = last && p == end;
        execute_block();
    }
    end_of_file_ = false;
}

void Run::take_tool_path(const std::string& path) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        fail("cannot open " + path);
    }
    std::setvbuf(in, nullptr, _IONBF, 0);
    std::vector<char> buffer(65536);
    std::size_t filled = 0;
    for (;;) {
        const std::size_t got = std::fread(buffer.data() + filled, 1, buffer.size() - filled, in);
        if (got == 0) {
            if (std::ferror(in) != 0) {
                fail("cannot read " + path);
            }
            take_blocks(buffer.data(), buffer.data() + filled, true);
            break;
        }
        filled += got;
        // Cut after the last line end that a byte of another class follows, so that neither a
        // token nor a block is split, and the blocks before the cut are not the file's last.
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
        take_blocks(buffer.data(), buffer.data() + cut, false);
        filled -= cut;
        std::memmove(buffer.data(), buffer.data() + cut, filled);
    }
    std::fclose(in);
}

// ---- the job file and the header files ----

// Whitespace-separated words of a small text file.
class Words {
  public:
    explicit Words(std::string text) : text_(std::move(text)) {}
    bool next(std::string_view& word) {
        while (at_ < text_.size() && std::strchr(" \t\r\n", text_[at_]) != nullptr) {
            ++at_;
        }
        const std::size_t start = at_;
        while (at_ < text_.size() && std::strchr(" \t\r\n", text_[at_]) == nullptr) {
            ++at_;
        }
        word = std::string_view(text_).substr(start, at_ - start);
        return at_ > start;
    }
    std::string_view word(const char* what) {
        std::string_view w;
        if (!next(w)) {
            fail(std::string("missing ") + what);
        }
        return w;
    }
    double number(const char* what) {
        const std::string_view w = word(what);
        double value = 0.0;
        std::from_chars(w.data(), w.data() + w.size(), value);
        return value;
    }
    // The next byte, or -1 at the end.
    int byte() { return at_ < text_.size() ? static_cast<unsigned char>(text_[at_++]) : -1; }
    void skip_line() {
        while (at_ < text_.size() && text_[at_++] != '\n') {
        }
    }

  private:
    std::string text_;
    std::size_t at_ = 0;
};

Point read_point(Words& in, const char* what) {
    Point p;
    p.x = in.number(what);
    p.y = in.number(what);
    p.z = in.number(what);
    return p;
}

// One pass over a header file: its records up to the operation record ("n") or its end. True
// when the pass ended at an operation record.
bool header_pass(Words& in, Run& run) {
    run.start_header_pass();
    for (int c = in.byte(); c >= 0; c = in.byte()) {
        switch (c) {
        case 'c': {
            const Point p = read_point(in, "tool point");
            run.set_tool(p, static_cast<std::int16_t>(in.number("tool number")));
            break;
        }
        case 's': {
            const auto spindle = static_cast<float>(in.number("spindle speed"));
            run.set_rates(spindle, static_cast<float>(in.number("feed rate")));
            break;
        }
        case 'e':
            run.set_end(read_point(in, "end point"));
            break;
        case 'n':
            in.word("operation");
            return true;
        default:
            if (c >= 'a' && c <= 'z') {
                fail(std::string("a header record the generator does not write: ") +
                     static_cast<char>(c));
            }
            break;
        }
        if (c == 'c' || c == 's' || c == 'e') {
            in.byte(); // the line end after the record
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: least-work-kelv JOB OUTPUT\n");
        return 2;
    }
    const std::string job = argv[1];
    Buffered_writer out(argv[2]);
    Run run(out);
    Words job_file(read_whole_file(job + ".job"));
    // One integer, four words, one integer, the program offset, two words, then the entries.
    for (int i = 0; i < 6; ++i) {
        job_file.word("job header");
    }
    const Point offset = read_point(job_file, "program offset");
    run.set_offset_z(offset.z);
    job_file.word("job header");
    job_file.word("job header");
    std::vector<std::string> entries;
    for (std::string_view word; job_file.next(word);) {
        if (word.find(".nc2") != std::string_view::npos) {
            entries.emplace_back(word.substr(0, word.find('.')));
        }
        job_file.skip_line();
    }
    for (const std::string& name : entries) {
        Words header(read_whole_file(name + ".txt"));
        run.set_home(read_point(header, "home point"));
        const bool open = header_pass(header, run);
        if (run.tool_record_seen()) {
            run.initial_tool_change();
        }
        run.start_tool_path_file();
        run.take_tool_path(name + ".nc2");
        if (open) {
            header_pass(header, run);
        }
    }
    run.end_of_run();
    out.close();
    run.summary();
    return 0;
}
