/*
 * Turns the text of an NC program into a queue of motion events, each holding a copy of the modal
 * state it runs under. Each line is split into words, checked for codes and combinations that do
 * not belong together, then applied to the kept state and position, which may add rapid, feed,
 * arc, hole, dwell or tool change events. A refused line adds an error and an event pointing to
 * it, so refusals keep their place among the motions. Since modes, position and cycle words carry
 * over between lines, lines must be read once and in file order.
 */
#include "check/nc_reader.hpp"

#include "vm/decimal_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>

namespace kelv {
namespace {

constexpr double inch_mm = 25.4;
// The clearance of a G83 peck above the depth already drilled: 0.01 inch.
constexpr double peck_clearance_inch = 0.01;

// The letters a line may hold, in the order of the table below.
constexpr std::string_view letters = "DFGHIJKMNPQRSTXYZ";
// Cannot clash with an index, as `letters` has only 17 entries.
constexpr std::uint8_t no_letter = 0xff;

// For each byte: the index in `letters` of the letter it is (either case), or no_letter.
constexpr std::array<std::uint8_t, 256> letter_slots = [] {
    std::array<std::uint8_t, 256> slots{};
    slots.fill(no_letter);
    for (std::size_t k = 0; k < letters.size(); ++k) {
        const auto upper = static_cast<unsigned char>(letters[k]);
        slots[upper] = static_cast<std::uint8_t>(k);
        slots[upper - 'A' + 'a'] = static_cast<std::uint8_t>(k);
    }
    return slots;
}();

// The cast keeps bytes above 127 from becoming negative indexes. For a byte outside `letters` the
// result is 0xff, far past the end of a line's word table, so it must be compared with no_letter
// before it is used as an index.
constexpr std::size_t letter_index(char c) {
    return letter_slots[static_cast<unsigned char>(c)];
}

// The bytes a word's number is made of.
constexpr bool is_number_byte(char c) {
    return c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9');
}

// The number of a word: the number bytes of `line` from `start`, one leading '+' left out, into
// `digits`, read as from_chars reads them; false when they are not wholly a number. The plain
// "[-]digits[.digits]" of a post's output is read in the one pass that finds its end and
// takes the one exact division.
bool word_number(std::string_view line, std::size_t start, std::string_view& digits,
                 double& value) {
    std::size_t k = start;
    if (k < line.size() && line[k] == '+') {
        ++k;
    }
    const std::size_t first = k;
    const bool negative = k < line.size() && line[k] == '-';
    if (negative) {
        ++k;
    }
    // The digits before the point, then those after it; the mantissa wraps past 19 digits,
    // when it is not used.
    std::uint64_t mantissa = 0;
    // Moves k past a run of digits and returns how many there were. Both calls feed the same
    // mantissa: "12.50" leaves 1250 with a count of 4 and 2 decimals. In the loop test, bytes
    // below '0' wrap to large unsigned values, so one comparison checks both ends of the range.
    const auto take_digits = [&] {
        const std::size_t from = k;
        while (k < line.size() && static_cast<unsigned char>(line[k] - '0') <= 9) {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(line[k] - '0');
            ++k;
        }
        return k - from;
    };
    std::size_t count = take_digits();
    std::size_t decimals = 0;
    if (k < line.size() && line[k] == '.') {
        ++k;
        decimals = take_digits();
        count += decimals;
    }
    // Not plain when another number byte follows, as in "1.2.3" or "1-2". The loop below then
    // takes in the whole run, from_chars stops early in it, and the word is refused instead of
    // being split into two numbers.
    const bool plain = k == line.size() || !is_number_byte(line[k]);
    while (k < line.size() && is_number_byte(line[k])) {
        ++k;
    }
    digits = line.substr(first, k - first);
    if (plain && count > 0 && exact_decimal(mantissa, count, decimals, negative, value)) {
        return true;
    }
    // Reached by numbers the quick way does not take. The end must be that of `digits`, or a
    // number with leftover bytes would pass.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return !digits.empty() && ec == std::errc() && end == digits.data() + digits.size();
}

// Presence is kept apart from the value because X0 is a command and a missing X is not.
struct word {
    bool present = false;
    double value = 0.0;
};

// One NC line's words: every letter at most once, G and M up to eight times.
struct line_words {
    std::array<word, letters.size()> words{};
    std::array<int, 8> g{};
    std::size_t g_count = 0;
    std::array<int, 8> m{};
    std::size_t m_count = 0;

    // A letter not on the line gives a value of 0.0, which arc() relies on when only one centre
    // word is written. Ask only for characters in `letters`; the index is not checked.
    const word& operator[](char c) const { return words[letter_index(c)]; }
    bool has(char c) const { return words[letter_index(c)].present; }
    bool has_g(int code) const {
        for (std::size_t k = 0; k < g_count; ++k) {
            if (g[k] == code) {
                return true;
            }
        }
        return false;
    }
    bool has_m(int code) const {
        for (std::size_t k = 0; k < m_count; ++k) {
            if (m[k] == code) {
                return true;
            }
        }
        return false;
    }
};

// The modal groups of the G codes the reader knows (and the non-modal G4 and G28).
enum class g_group : std::uint8_t {
    motion,
    plane,
    units,
    distance,
    compensation,
    length,
    retract,
    dwell,
    home,
    unknown
};

// G80 counts as a motion code, so it cannot share a line with G0 or G81, whereas G98 and G81 can
// stand together. A code added here also needs its handling in read_line.
g_group group_of(int g) {
    switch (g) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 80:
    case 81:
    case 82:
    case 83:
    case 84:
    case 85:
    case 86:
    case 87:
    case 88:
    case 89:
        return g_group::motion;
    case 17:
    case 18:
    case 19:
        return g_group::plane;
    case 20:
    case 21:
        return g_group::units;
    case 90:
    case 91:
        return g_group::distance;
    case 40:
    case 41:
    case 42:
        return g_group::compensation;
    case 43:
    case 49:
        return g_group::length;
    case 98:
    case 99:
        return g_group::retract;
    case 4:
        return g_group::dwell;
    case 28:
        return g_group::home;
    default:
        return g_group::unknown;
    }
}

// G80 and the -1 that stands for no motion yet both fall outside the range.
bool is_cycle(int motion) {
    return motion >= 81 && motion <= 89;
}

// The cycles whose P is a dwell at the bottom of the hole (G87: at the top of its cut).
bool dwells_at_bottom(int motion) {
    return motion == 82 || motion == 84 || motion == 87 || motion == 88 || motion == 89;
}

} // namespace

// Keeps the control's state between lines and does the work behind nc_reader. It holds a view of
// the NC text, not a copy, so the text must outlive it.
class nc_line_reader {
  public:
    nc_line_reader(std::string_view text, cycle_retract retract)
        : text(text), retract_mode(retract) {}

    // Reads on past lines that only change modes until one adds an event. A single line can add
    // several, such as the two rapids of G28, and they all arrive in the same call. The line that
    // ends the program still returns true if it made events; the call after it returns false.
    bool read_more(std::deque<nc_event>& events) {
        out = &events;
        made = 0;
        while (made == 0 && next < text.size() && !program_end) {
            std::size_t end = text.find('\n', next);
            // A last line without a line end is read too; `next` then lands past the text and ends
            // the loop.
            if (end == std::string_view::npos) {
                end = text.size();
            }
            std::string_view line = text.substr(next, end - next);
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            ++line_number;
            read_line(line);
            next = end + 1;
        }
        return made != 0;
    }

    std::vector<nc_error> errors;
    bool program_end = false; // M2 or M30 reached

  private:
    void add(const nc_event& e) {
        out->push_back(e);
        ++made;
    }

    // The line is refused: its error, and a refused event where it stands among the motions.
    void error(std::string what) {
        nc_event e;
        e.kind = nc_kind::refused;
        e.start = e.end = pos;
        e.state = state;
        e.line = line_number;
        // The index its error is about to get: the event is added before the error is pushed, so
        // the present size is the right number.
        e.refusal = static_cast<std::uint32_t>(errors.size());
        add(e);
        errors.push_back({line_number, std::move(what)});
    }

    // Splits the line into words; false (after the report) on a word it does not know.
    bool words_of(std::string_view line, line_words& w) {
        std::size_t k = 0;
        while (k < line.size()) {
            const char c = line[k];
            if (c == ' ' || c == '\t') {
                ++k;
                continue;
            }
            if (c == '(') {
                const std::size_t close = line.find(')', k);
                if (close == std::string_view::npos) {
                    error("comment without its closing bracket");
                    return false;
                }
                k = close + 1;
                continue;
            }
            // The tape mark counts only as the first byte of a line, and the rest of that line is
            // ignored. The same goes for O below; further along a line either one is refused as an
            // unknown word.
            if (c == '%' && w.g_count == 0 && k == 0) {
                return true; // the tape mark
            }
            const char letter = static_cast<char>((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c);
            if (letter == 'O' && k == 0) {
                return true; // the program number line
            }
            const std::size_t index = letter_index(letter);
            if (index == no_letter) {
                error(std::string("word ") + c + " is not known");
                return false;
            }
            std::string_view digits;
            double value = 0.0;
            if (!word_number(line, k + 1, digits, value)) {
                error(std::string("word ") + letter + " without a number");
                return false;
            }
            // `digits` is a view into `line`, so its end gives the place where the next word
            // starts.
            k = static_cast<std::size_t>(digits.data() + digits.size() - line.data());
            if (letter == 'G' || letter == 'M') {
                // Codes must be whole numbers: G01 gives 1, while G43.4 is 0.4 away from 43 and is
                // refused with its digits as written.
                if (std::fabs(value - std::round(value)) > 1e-9) {
                    error(std::string(1, letter) + std::string(digits) + " is not known");
                    return false;
                }
                std::array<int, 8>& codes = letter == 'G' ? w.g : w.m;
                std::size_t& count = letter == 'G' ? w.g_count : w.m_count;
                if (count == codes.size()) {
                    error(std::string("more than eight ") + letter + " words");
                    return false;
                }
                codes[count++] = static_cast<int>(std::lround(value));
                continue;
            }
            // A second N word simply replaces the first, as line numbers have no effect on the
            // motions.
            if (w.words[index].present && letter != 'N') {
                error(std::string("two ") + letter + " words");
                return false;
            }
            w.words[index] = {true, value};
        }
        return true;
    }

    // Adds a straight move from the present position and then makes its end the new position, so
    // consecutive calls join up.
    void emit(nc_kind kind, const point3& to) {
        nc_event e;
        e.kind = kind;
        e.start = pos;
        e.end = to;
        e.state = state;
        e.line = line_number;
        add(e);
        pos = to;
    }

    // The point the axis words of the line name, absolute or incremental.
    point3 target(const line_words& w) const {
        // Starting from the present position leaves axes without a word where they are. With pos.x
        // at 10, X5 gives 5 in absolute mode and 15 in incremental mode.
        point3 p = pos;
        const bool inc = incremental;
        if (w.has('X')) {
            p.x = inc ? pos.x + w['X'].value : w['X'].value;
        }
        if (w.has('Y')) {
            p.y = inc ? pos.y + w['Y'].value : w['Y'].value;
        }
        if (w.has('Z')) {
            p.z = inc ? pos.z + w['Z'].value : w['Z'].value;
        }
        return p;
    }

    // Works in three stages: split into words, check the codes and their combinations, then apply
    // them. The checks up to the G4 one return before any modal state is touched, so a line
    // refused there leaves feed, tool, modes and position as they were.
    void read_line(std::string_view line) {
        line_words w;
        if (!words_of(line, w)) {
            return;
        }
        // The G words by group: one of each group at most.
        std::array<std::optional<int>, 10> by_group{};
        for (std::size_t k = 0; k < w.g_count; ++k) {
            const int g = w.g[k];
            const g_group grp = group_of(g);
            if (grp == g_group::unknown) {
                error("G" + std::to_string(g) + " is not known");
                return;
            }
            // The group's number is its index here; the ten slots match the ten enumerators.
            auto& slot = by_group[static_cast<std::size_t>(grp)];
            if (slot) {
                error("G" + std::to_string(*slot) + " and G" + std::to_string(g) +
                      " of one group on one line");
                return;
            }
            slot = g;
        }
        for (std::size_t k = 0; k < w.m_count; ++k) {
            // M0, M1, M7, M8 and M9 are accepted but make no event and change no state.
            switch (w.m[k]) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4:
            case 5:
            case 6:
            case 7:
            case 8:
            case 9:
            case 30:
                break;
            default:
                error("M" + std::to_string(w.m[k]) + " is not known");
                return;
            }
        }
        const auto group = [&](g_group grp) { return by_group[static_cast<std::size_t>(grp)]; };
        const bool axes = w.has('X') || w.has('Y') || w.has('Z');
        const std::optional<int> motion_word = group(g_group::motion);
        // The motion code this line will run under. The checks below need it before `motion`
        // itself is updated: in a G3 line with R that follows a G1, R must be judged against the
        // G3.
        const int new_motion = motion_word ? *motion_word : motion;
        if (w.has('R') && !is_cycle(new_motion) && new_motion != 2 && new_motion != 3) {
            error("R word with no G code that uses it");
            return;
        }
        if ((w.has('I') || w.has('J') || w.has('K')) && new_motion != 2 && new_motion != 3) {
            error("I, J or K word with no arc");
            return;
        }
        if (w.has('Q') && new_motion != 83) {
            error("Q word with no G83");
            return;
        }
        if (w.has('P') && !group(g_group::dwell) && !is_cycle(new_motion)) {
            error("P word with no G4 or cycle");
            return;
        }
        // An empty optional never equals a number, so this also covers a line with no length code
        // at all.
        if (w.has('H') && !(group(g_group::length) == 43)) {
            error("H word without G43");
            return;
        }
        if (w.has('D') &&
            !(group(g_group::compensation) == 41 || group(g_group::compensation) == 42)) {
            error("D word without G41 or G42");
            return;
        }
        // A G28 line is let through because its axis words name a point to pass through and need
        // no motion code.
        if (axes && !group(g_group::home) && (new_motion < 0 || new_motion == 80)) {
            error("axis words with no motion code in force");
            return;
        }
        if (group(g_group::dwell) && !w.has('P')) {
            error("G4 without its P word");
            return;
        }

        // In a control's order: feed, speed, tool, spindle, dwell, modes, home, motion, end.
        if (w.has('F')) {
            state.feed = w['F'].value;
        }
        if (w.has('S')) {
            state.speed = w['S'].value;
        }
        // T only selects a tool; it reaches state.tool at M6. Reading T first makes T2 M6 on one
        // line load tool 2.
        if (w.has('T')) {
            selected_tool = static_cast<int>(w['T'].value);
        }
        if (w.has_m(6)) {
            // The change stops the spindle, and its event is added before M3 or M4 of the same
            // line is read, so a tool change event shows the spindle off.
            state.spindle = spindle_turn::off;
            state.tool = selected_tool;
            nc_event e;
            e.kind = nc_kind::tool_change;
            e.start = e.end = pos;
            e.value = selected_tool;
            e.state = state;
            e.line = line_number;
            add(e);
        }
        if (w.has_m(3)) {
            state.spindle = spindle_turn::clockwise;
        } else if (w.has_m(4)) {
            state.spindle = spindle_turn::counter_clockwise;
        } else if (w.has_m(5)) {
            state.spindle = spindle_turn::off;
        }
        if (group(g_group::dwell)) {
            nc_event e;
            e.kind = nc_kind::dwell;
            e.start = e.end = pos;
            e.value = w['P'].value;
            e.state = state;
            e.line = line_number;
            add(e);
        }
        if (const auto g = group(g_group::plane)) {
            state.plane = *g == 17 ? nc_plane::xy : *g == 18 ? nc_plane::xz : nc_plane::yz;
        }
        if (const auto g = group(g_group::units)) {
            state.units = *g == 20 ? nc_units::inch : nc_units::mm;
        }
        if (const auto g = group(g_group::compensation)) {
            // Going from G41 to G42, or repeating either, is refused until a G40 comes between;
            // G40 itself is accepted at any time.
            if (*g != 40 && state.compensation != 40) {
                error("G" + std::to_string(*g) + " while cutter compensation is on");
                return;
            }
            state.compensation = *g;
        }
        if (const auto g = group(g_group::length)) {
            // G49 gives 0 and G43 H5 gives 5. G43 without H takes the number of the tool in the
            // spindle, which an M6 on this line has already updated.
            state.length_register = *g == 49     ? 0
                                    : w.has('H') ? static_cast<int>(w['H'].value)
                                                 : state.tool;
        }
        // Must come before the G28 and motion steps, whose targets depend on it.
        if (const auto g = group(g_group::distance)) {
            incremental = *g == 91;
        }
        if (const auto g = group(g_group::retract)) {
            retract_to_r = *g == 99;
        }
        if (group(g_group::home)) {
            if (state.compensation != 40) {
                error("G28 with cutter compensation on");
                return;
            }
            // Through the point the axis words name, then those axes (all without any) home.
            const point3 via = target(w);
            // For G91 G28 Z0 from (10, 20, 5) the point passed through is the present position, so
            // this rapid has no length, and the next one goes to (10, 20, 0). Home is taken as 0
            // on each axis.
            emit(nc_kind::rapid, via);
            point3 home = via;
            if (w.has('X') || !axes) {
                home.x = 0.0;
            }
            if (w.has('Y') || !axes) {
                home.y = 0.0;
            }
            if (w.has('Z') || !axes) {
                home.z = 0.0;
            }
            emit(nc_kind::rapid, home);
        }
        if (motion_word) {
            // The run of cycles goes on only from one cycle code to another, such as G81 to G83,
            // and so keeps its start level. Any other motion code ends it, and the next hole takes
            // a new level.
            if (*motion_word == 80 || !is_cycle(*motion_word) || !is_cycle(motion)) {
                in_cycle = false;
            }
            motion = *motion_word;
        }
        // The axis words of a G28 line were used up above, so they must not move the tool a second
        // time. A cycle code can drill without X or Y, at the present place, while G0 or G1 alone
        // only sets the mode.
        if (!group(g_group::home) && (axes || (motion_word && is_cycle(*motion_word)))) {
            move(w, axes);
        }
        // Comes last so that motions on the line with M2 or M30 are still made.
        if (w.has_m(2) || w.has_m(30)) {
            program_end = true;
        }
    }

    void move(const line_words& w, bool axes) {
        if (motion == 0 || motion == 1) {
            emit(motion == 0 ? nc_kind::rapid : nc_kind::feed, target(w));
        } else if (motion == 2 || motion == 3) {
            arc(w);
        } else if (is_cycle(motion)) {
            // A cycle code with neither an axis nor an R word puts the cycle in force without
            // drilling.
            if (!axes && !w.has('R')) {
                return;
            }
            hole(w);
        }
    }

    // Finds the centre from R or from the offsets I, J and K, working in two plane coordinates so
    // that the same formulas serve all three planes. A return before the event is added leaves the
    // position unchanged.
    void arc(const line_words& w) {
        if (state.feed <= 0.0) {
            error("arc with no feed rate");
            return;
        }
        const point3 to = target(w);
        // The plane's two axes: first and second, and the axis across it.
        const auto first = [&](const point3& p) {
            return state.plane == nc_plane::yz ? p.y : state.plane == nc_plane::xz ? p.z : p.x;
        };
        const auto second = [&](const point3& p) {
            return state.plane == nc_plane::yz ? p.z : state.plane == nc_plane::xz ? p.x : p.y;
        };
        // The axis pairs above are ordered X-Y, Z-X and Y-Z, each right-handed, so G3 is
        // counter-clockwise in all planes without a change of sign.
        const int rotation = motion == 3 ? 1 : -1;
        double c1 = 0.0;
        double c2 = 0.0;
        const double a1 = first(pos), a2 = second(pos), b1 = first(to), b2 = second(to);
        if (w.has('R')) {
            const double r = w['R'].value;
            const double d1 = b1 - a1, d2 = b2 - a2;
            const double chord = std::hypot(d1, d2);
            // The chord's length is tested first because it divides the centre formulas below; a
            // full circle has no chord and cannot be given by R.
            if (chord < 1e-9 || std::fabs(r) * 2.0 < chord - 1e-6) {
                error(chord < 1e-9 ? "radius arc that ends where it starts"
                                   : "arc radius too small for its end point");
                return;
            }
            // The centre's distance from the middle of the chord. The check above lets a radius be
            // slightly too small, which can make the difference negative, so it is held at 0 to
            // keep the root valid.
            const double h = std::sqrt(std::max(r * r - chord * chord / 4.0, 0.0));
            // Left of the chord for a counter-clockwise arc of positive R.
            const double side = (rotation == 1) == (r > 0) ? 1.0 : -1.0;
            // G3 from (10, 0) to (0, 10) with R10 has a chord of 14.142, h of 7.071 and side 1,
            // which gives the centre (0, 0). With G2, or with R-10, side is -1 and the centre
            // becomes (10, 10).
            c1 = (a1 + b1) / 2.0 - side * h * d2 / chord;
            c2 = (a2 + b2) / 2.0 + side * h * d1 / chord;
        } else {
            const char i1 = state.plane == nc_plane::yz   ? 'J'
                            : state.plane == nc_plane::xz ? 'K'
                                                          : 'I';
            const char i2 = state.plane == nc_plane::yz   ? 'K'
                            : state.plane == nc_plane::xz ? 'I'
                                                          : 'J';
            if (!w.has(i1) && !w.has(i2)) {
                error("arc without its centre (I, J, K) or R word");
                return;
            }
            // The offsets count from the arc's start in absolute and incremental mode alike. One
            // of them may be left out and then counts as 0.
            c1 = a1 + w[i1].value;
            c2 = a2 + w[i2].value;
            const double r0 = std::hypot(a1 - c1, a2 - c2);
            const double r1 = std::hypot(b1 - c1, b2 - c2);
            // The allowance grows with the arc: for a start radius of 50 it is 0.002 + 0.05 =
            // 0.052. There is no return here, so the line adds a refused event and then the arc.
            if (std::fabs(r0 - r1) > 0.002 + 0.001 * r0) {
                error("arc radius at its end differs from that at its start"); // made as written
            }
        }
        nc_event e;
        e.kind = nc_kind::arc;
        e.start = pos;
        e.end = to;
        e.rotation = rotation;
        // Copying the start fills in the axis across the plane; the branches below replace only
        // the two coordinates in the plane.
        e.centre = pos;
        if (state.plane == nc_plane::xy) {
            e.centre.x = c1;
            e.centre.y = c2;
        } else if (state.plane == nc_plane::xz) {
            e.centre.z = c1;
            e.centre.x = c2;
        } else {
            e.centre.y = c1;
            e.centre.z = c2;
        }
        e.state = state;
        e.line = line_number;
        add(e);
        pos = to;
    }

    // Merges the line's words into the kept cycle values, checks them and adds one hole. Because
    // the values are kept, a following line with just X and Y repeats the hole elsewhere.
    void hole(const line_words& w) {
        if (state.compensation != 40) {
            error("drilling cycle with cutter compensation on");
            return;
        }
        if (state.plane != nc_plane::xy) {
            error("drilling cycle outside the XY plane");
            return;
        }
        // Taken once for a run of cycles. After the first hole the position's Z is the retract
        // level, so under G99 taking it again would give the R plane instead of the height the run
        // began at.
        if (!in_cycle) {
            in_cycle = true;
            start_level = pos.z;
        }
        if (w.has('R')) {
            // Incremental R counts from the present Z, and incremental Z from the R plane, so R
            // must be taken first. At Z 50, R-48 Z-12 gives an R plane of 2 and a depth of -10.
            cycle_r = incremental ? pos.z + w['R'].value : w['R'].value;
            have_r = true;
        }
        if (w.has('Z')) {
            cycle_z = incremental ? cycle_r + w['Z'].value : w['Z'].value;
            have_z = true;
        }
        if (w.has('P')) {
            cycle_p = w['P'].value;
        }
        if (w.has('Q')) {
            cycle_q = w['Q'].value;
        }
        // An R or Z given for an earlier hole is enough; these flags are not cleared between
        // holes.
        if (!have_r || !have_z) {
            error(std::string("G") + std::to_string(motion) + " without its " +
                  (have_r ? "Z" : "R") + " word");
            return;
        }
        // Refused, but drilled as written: the hole shows what is missing.
        if (motion == 83 && cycle_q <= 0.0) {
            error("Q word missing with G83");
        }
        // A P word written as 0 is accepted, and so is a positive P kept from an earlier line.
        // This adds a refusal but, as with the missing Q, the hole still follows.
        if ((motion == 82 || motion == 89) && !w.has('P') && cycle_p <= 0.0) {
            error("P word missing with G" + std::to_string(motion));
        }
        if (motion == 87 && retract_to_r) {
            error("G87 with G99: a back boring returns to its start level");
            return;
        }
        if (motion == 87 && cycle_r >= cycle_z) {
            error("G87 with its R plane not below Z");
            return;
        }
        if (state.feed <= 0.0) {
            error("drilling cycle with no feed rate");
            return;
        }
        // Only X and Y are worked out here, not through target(), because in a cycle the Z word is
        // a depth and not a place to move to.
        point3 over = pos;
        if (w.has('X')) {
            over.x = incremental ? pos.x + w['X'].value : w['X'].value;
        }
        if (w.has('Y')) {
            over.y = incremental ? pos.y + w['Y'].value : w['Y'].value;
        }
        nc_event e;
        e.kind = nc_kind::hole;
        e.start = pos;
        e.hole.code = motion;
        e.hole.r = cycle_r;
        e.hole.depth = cycle_z;
        // A P or Q kept from another cycle must not leak into this hole: G81 after G82 has no
        // dwell, and only G83 reports a peck.
        e.hole.dwell = dwells_at_bottom(motion) ? cycle_p : 0.0;
        e.hole.peck = motion == 83 ? cycle_q : 0.0;
        // With a start level of 2 and an R plane of 5, the first mode returns to 2 and the other
        // to 5. G99 overrides both with the R plane, and G87 goes back to the start level in
        // either mode.
        const double level = retract_mode == cycle_retract::start_level
                                 ? start_level
                                 : std::max(start_level, cycle_r);
        e.hole.retract = retract_to_r ? cycle_r : motion == 87 ? start_level : level;
        e.end = {over.x, over.y, e.hole.retract};
        e.state = state;
        e.line = line_number;
        add(e);
        // The next hole starts at the retract level, from which its incremental R is measured.
        pos = e.end;
    }

    std::string_view text;
    std::size_t next = 0; // where the next line starts
    // Set at the start of each read_more to the caller's queue; add() must not run outside that
    // call.
    std::deque<nc_event>* out = nullptr;
    std::size_t made = 0; // events added by this read_more
    cycle_retract retract_mode;
    std::uint32_t line_number = 0;
    // Copied into each event, so later changes do not reach events already made.
    nc_state state;
    point3 pos;
    int motion = -1; // none before the first motion code
    // The last T word, waiting for an M6.
    int selected_tool = 0;
    bool incremental = false;
    bool retract_to_r = false;
    bool in_cycle = false;
    // Holds a meaningful level only while in_cycle is true.
    double start_level = 0.0;
    // The R plane and depth are stored as absolute levels, whichever mode they were written in.
    double cycle_r = 0.0;
    double cycle_z = 0.0;
    double cycle_p = 0.0;
    double cycle_q = 0.0;
    bool have_r = false;
    bool have_z = false;
};

nc_reader::nc_reader(std::string_view text, cycle_retract retract)
    : lines(std::make_unique<nc_line_reader>(text, retract)) {}

// Defined here, where nc_line_reader is a complete type; the unique_ptr could not destroy it from
// the header, which only declares it.
nc_reader::~nc_reader() = default;

bool nc_reader::read_more(std::deque<nc_event>& events) {
    return lines->read_more(events);
}

const std::vector<nc_error>& nc_reader::errors() const {
    return lines->errors;
}

bool nc_reader::program_end() const {
    return lines->program_end;
}

nc_program read_nc_program(std::string_view text, cycle_retract retract) {
    nc_reader reader(text, retract);
    nc_program program;
    // The body is empty because each call appends to the same queue.
    while (reader.read_more(program.events)) {
    }
    program.errors = reader.errors();
    program.program_end = reader.program_end();
    return program;
}

std::string_view nc_line_text(std::string_view text, std::uint32_t line,
                              std::vector<std::size_t>& line_starts) {
    // The index of line starts is built on the first call and reused later, so one vector must
    // stay with one text. Pass an empty vector for a new text.
    if (line_starts.empty()) {
        line_starts.push_back(0);
        for (std::size_t k = 0; k < text.size(); ++k) {
            if (text[k] == '\n') {
                line_starts.push_back(k + 1);
            }
        }
    }
    if (line == 0 || line > line_starts.size()) {
        return {};
    }
    const std::size_t start = line_starts[line - 1];
    std::size_t end = line < line_starts.size() ? line_starts[line] - 1 : text.size();
    if (end > start && text[end - 1] == '\r') {
        --end;
    }
    return text.substr(start, end - start);
}

bool read_whole_file(platform& os, const std::string& name, std::string& text) {
    std::unique_ptr<byte_source> file = open_or_report(os, name, "ncfile");
    if (file == nullptr) {
        return false;
    }
    std::array<std::uint8_t, 65536> buffer{};
    // Appends to what `text` already holds, and stops at the first read that yields no bytes.
    // check_read then decides the result, so `text` may hold part of the file when the function
    // returns false.
    while (const std::size_t n = file->read(buffer.data(), buffer.size())) {
        text.append(reinterpret_cast<const char*>(buffer.data()), n);
    }
    return check_read(os, *file, name, "ncfile");
}

// Gives 0.01 for inch programs and 0.01 * 25.4 = 0.254 for millimetre ones, so the result is in
// the program's own units.
double peck_clearance(nc_units units) {
    return units == nc_units::inch ? peck_clearance_inch : peck_clearance_inch * inch_mm;
}

} // namespace kelv
