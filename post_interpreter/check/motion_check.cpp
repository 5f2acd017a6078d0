#include "check/motion_check.hpp"

#include "job/cycle_remap.hpp"
#include "job/file_name.hpp"
#include "job/header_reader.hpp"
#include "job/host_context.hpp"
#include "job/job_reader.hpp"
#include "job/toolpath_reader.hpp"
#include "platform/text_reader.hpp"
#include "vm/interpreter.hpp"
#include "vm/nc_output.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <numbers>

namespace kelv {
namespace {

constexpr std::int16_t no_motion = 999;
constexpr std::int16_t cycle_end = 80;
constexpr std::int16_t dwell_code = 4;
constexpr std::int16_t one_step_mode = 10000; // move-splitting mode: a straight move in one step
constexpr double two_pi = 2.0 * std::numbers::pi;

enum class path_step_kind : std::uint8_t { tool_change, rapid, feed, arc, hole, dwell, end };

// One thing the tool path asks the control to do, with the block it comes from.
struct path_step {
    path_step_kind kind = path_step_kind::rapid;
    std::uint32_t file = 0; // in tool_path::files: the tool-path file (or the header)
    long line = 0;          // its block, from 1; 0 for the end of the run
    point3 target;
    point3 centre; // arcs
    bool counter_clockwise = false;
    double radius = 0.0;
    double sweep = 0.0; // arcs: radians
    double feed = 0.0;
    double speed = 0.0;
    int tool = 0;
    int compensation = 40;
    bool after_g40 = false; // the move right after a G40: the compensation exit move
    bool one_move = false;  // a feed move the post gets as one step (move-splitting mode 10000)
    bool approach = false;  // the header's approach: `via` is reached as rapids first
    point3 via;
    nc_hole hole; // holes: R, depth, dwell; retract holds the start level
};

// The tool path's files and what is known of it besides its steps.
struct tool_path {
    std::vector<std::string> files;
    std::vector<std::string> notes; // what is not checked, "FILE:LINE: what"
    long blocks = 0;
    std::uint32_t last_file = 0; // the last tool-path file and its last block: the run ends
    long last_line = 0;          // after it
};

// Takes the steps of a tool path in order, as they are read.
class step_sink {
  public:
    virtual ~step_sink() = default;
    virtual void take(const path_step& s) = 0;
};

bool near(const point3& a, const point3& b, double tol) {
    return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol &&
           std::fabs(a.z - b.z) <= tol;
}

// The platform with the console lines left out, but for those of a file that cannot be opened
// or read.
class quiet_platform : public platform {
  public:
    explicit quiet_platform(platform& os) : os(os) {}
    std::unique_ptr<byte_source> open_input(const std::string& name, int& error) override {
        return os.open_input(name, error);
    }
    std::unique_ptr<byte_sink> create_output(const std::string& name, int& error) override {
        return os.create_output(name, error);
    }
    std::unique_ptr<replacement_sink> create_replacement(const std::string& name,
                                                         int& error) override {
        return os.create_replacement(name, error);
    }
    void console_write(std::string_view text) override {
        if (text.starts_with("Cannot ")) {
            os.console_write(text);
        }
    }
    void report_error(std::string_view word, int error) override { os.report_error(word, error); }
    byte_source& console_input() override { return os.console_input(); }

  private:
    platform& os;
};

// The tool path as kelv runs it: fields kept from block to block, the run's first straight
// move taken as the tool-change point, a cycle kept until G80 (a G4 block too). The header's
// program offset (once on) shifts the points and arc centres, not the R planes; its approach
// makes the next straight move or cycle go over its target at the approach height first; its
// move-splitting mode 10000 makes a straight move one step.
class path_builder {
  public:
    path_builder(tool_path& path, host_state& host, step_sink& sink)
        : path(path), host(host), sink(sink) {}

    void tool_change(std::uint32_t file, long line, const point3& p, int new_tool, double speed) {
        tool = new_tool;
        compensation = 40;
        path_step s = step(path_step_kind::tool_change, file, line, shifted(p));
        s.speed = speed;
        sink.take(s);
        at = s.target;
    }

    void block(block_fields& b, std::uint32_t file, long line, double feed, double speed) {
        this->feed = feed;
        this->speed = speed;
        if (b.t != tool) {
            tool_change(file, line, {b.x, b.y, b.z}, b.t, speed);
            b.m = 0;
            return;
        }
        const point3 target = shifted({b.x, b.y, b.z});
        switch (b.g) {
        case 0:
        case 1:
            if (first_move) {
                first_move = false;
            } else {
                move(b.g == 0 ? path_step_kind::rapid : path_step_kind::feed, file, line, target);
            }
            break;
        case 2:
        case 3:
            first_move = false;
            arc(b, file, line, target);
            break;
        case 40:
        case 41:
        case 42:
            if (b.g != compensation) {
                compensation = b.g;
                last_was_g40 = b.g == 40;
            }
            b.g = no_motion;
            break;
        case no_motion:
            break;
        case 33:
        case 76:
            path.notes.push_back(path.files[file] + ":" + std::to_string(line) + ": thread G" +
                                 std::to_string(b.g) + " not checked");
            b.g = no_motion;
            break;
        default:
            cycle(b, file, line, target);
            break;
        }
    }

    // The header's end point, reached after the last block of the last tool-path file.
    void end(const point3& p) {
        sink.take(step(path_step_kind::end, path.last_file, path.last_line, p));
    }

  private:
    point3 shifted(point3 p) const {
        if (host.offset_on) {
            p.x += host.offset.x;
            p.y += host.offset.y;
            p.z += host.offset.z;
        }
        return p;
    }

    // A pending approach is taken by this step: over its target at the approach height (above
    // the offset's z, offset on or not).
    void take_approach(path_step& s) {
        if (host.approach_pending) {
            s.approach = true;
            s.via = {s.target.x, s.target.y, host.offset.z + host.approach_height};
            host.approach_pending = false;
        }
    }

    path_step step(path_step_kind kind, std::uint32_t file, long line, const point3& target) {
        path_step s;
        s.kind = kind;
        s.file = file;
        s.line = line;
        s.target = target;
        s.feed = feed;
        s.speed = speed;
        s.tool = tool;
        s.compensation = compensation;
        return s;
    }

    void move(path_step_kind kind, std::uint32_t file, long line, const point3& target) {
        path_step s = step(kind, file, line, target);
        s.after_g40 = last_was_g40;
        s.one_move = kind == path_step_kind::feed && host.move_split_mode == one_step_mode;
        take_approach(s);
        last_was_g40 = false;
        sink.take(s);
        at = target;
    }

    void arc(const block_fields& b, std::uint32_t file, long line, const point3& target) {
        const point3 centre = shifted({b.i, b.j, b.k});
        const double a0 = std::atan2(at.y - centre.y, at.x - centre.x);
        const double a1 = std::atan2(target.y - centre.y, target.x - centre.x);
        double sweep = std::fmod((b.g == 3 ? a1 - a0 : a0 - a1) + 2.0 * two_pi, two_pi);
        if (near(at, target, 1e-9)) {
            if (b.e == b.q) {
                return; // kelv cuts nothing
            }
            sweep = two_pi; // kelv cuts a full turn through the quadrant points
        } else if (sweep < 1e-9) {
            sweep = two_pi;
        }
        path_step s = step(path_step_kind::arc, file, line, target);
        s.centre = centre;
        s.counter_clockwise = b.g == 3;
        s.radius = b.r;
        s.sweep = sweep;
        last_was_g40 = false;
        sink.take(s);
        at = target;
    }

    void hole(std::uint32_t file, long line, const point3& target, bool first = false) {
        path_step s = step(path_step_kind::hole, file, line, target);
        if (first) {
            take_approach(s);
        }
        s.feed = cycle_feed;
        s.hole.code = cycle_code;
        s.hole.r = cycle_r;
        s.hole.depth = target.z;
        s.hole.dwell = cycle_dwell;
        s.hole.retract = start_level;
        last_was_g40 = false;
        sink.take(s);
        at = {target.x, target.y, std::max(start_level, cycle_r)};
    }

    void start_cycle(const block_fields& b, std::uint32_t file, long line, const point3& target) {
        cycle_active = true;
        cycle_code = remap_code(host.remap, b.g); // the code the post is given
        cycle_r = b.r;
        first_move = false;
        if (cycle_code == dwell_code) {
            path_step s = step(path_step_kind::dwell, file, line, at);
            s.hole.dwell = b.p;
            take_approach(s);
            sink.take(s);
            return;
        }
        start_level = host.approach_pending ? host.offset.z + host.approach_height : at.z;
        cycle_feed = b.f;
        cycle_dwell = b.p;
        hole(file, line, target, true);
    }

    void cycle(block_fields& b, std::uint32_t file, long line, const point3& target) {
        if (b.g == cycle_end) {
            cycle_active = false;
            return;
        }
        if (!cycle_active) {
            start_cycle(b, file, line, target);
        } else if (std::fabs(cycle_r - b.r) > 1e-6) {
            // kelv ends the cycle, goes to the higher R plane and starts it anew.
            move(path_step_kind::rapid, file, line, {at.x, at.y, std::max(cycle_r, b.r)});
            start_cycle(b, file, line, target);
        } else if (cycle_code == dwell_code) {
            path_step s = step(path_step_kind::dwell, file, line, at); // kelv makes it a rapid
            s.hole.dwell = b.p;
            sink.take(s);
            b.g = 0;
        } else {
            b.g = 0; // the next hole on the same R plane
            hole(file, line, target);
        }
    }

    tool_path& path;
    host_state& host;
    step_sink& sink;
    int tool = 0;
    int compensation = 40;
    bool last_was_g40 = false;
    bool first_move = true;
    bool cycle_active = false;
    int cycle_code = 0;
    double cycle_r = 0.0;
    double cycle_feed = 0.0;
    double cycle_dwell = 0.0;
    double start_level = 0.0;
    double feed = 0.0;
    double speed = 0.0;
    point3 at;
};

// ---- the comparison ----

std::string number_text(double v) {
    std::array<char, 32> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%.3f", std::fabs(v) < 5e-4 ? 0.0 : v);
    std::string s(buffer.data());
    while (s.size() > 1 && s.back() == '0' && s[s.size() - 2] != '.') {
        s.pop_back();
    }
    return s;
}

std::string point_text(const point3& p) {
    return "(" + number_text(p.x) + ", " + number_text(p.y) + ", " + number_text(p.z) + ")";
}

std::string xy_text(double x, double y) {
    return "(" + number_text(x) + ", " + number_text(y) + ")";
}

const char* compensation_name(int g) {
    return g == 41 ? "left (G41)" : g == 42 ? "right (G42)" : "off (G40)";
}

const char* kind_name(nc_kind k) {
    switch (k) {
    case nc_kind::rapid:
        return "a rapid";
    case nc_kind::feed:
        return "a feed move";
    case nc_kind::arc:
        return "an arc";
    case nc_kind::hole:
        return "a drilled hole";
    case nc_kind::dwell:
        return "a dwell";
    case nc_kind::tool_change:
        return "a tool change";
    case nc_kind::refused:
        return "a refused line";
    }
    return "";
}

enum class outcome : std::uint8_t { same, differs };

// The NC program's events as far as they are looked at: read on demand, those passed for good
// let go.
class event_window {
  public:
    explicit event_window(nc_reader& reader) : reader(reader) {}

    // Event `index` of the program (not let go), read as far as needed; nullptr past its last.
    const nc_event* at(std::size_t index) {
        while (index >= end) {
            if (!reader.read_more(events)) {
                return nullptr;
            }
            end = first + events.size();
        }
        return &events[index - first];
    }

    // The events before `index` are not looked at again.
    void forget_before(std::size_t index) {
        for (; first < index && first < end; ++first) {
            events.pop_front();
        }
    }

    const std::vector<nc_error>& errors() const { return reader.errors(); }

  private:
    nc_reader& reader;
    std::deque<nc_event> events; // a deque: the addresses of those kept stay valid
    std::size_t first = 0;       // the index of events.front()
    std::size_t end = 0;         // past the index of events.back()
};

// Past any event index: all the events.
constexpr std::size_t all_events = SIZE_MAX;

// How many steps a difference may skip to get back in step: a step is compared once the
// steps after it up to this count are known.
constexpr std::size_t resync_steps = 10;

// The comparison of the steps, as they come, with the NC program's events, as they are read.
class comparison : public step_sink {
  public:
    comparison(const tool_path& path, nc_reader& nc, std::string_view text,
               const check_options& options)
        : path(path), events(nc), text(text), tol(options.resolution / 2.0 + 1e-6),
          retract(options.retract) {}

    void take(const path_step& s) override {
        ++steps_taken;
        if (stopped) {
            return;
        }
        steps.push_back(s);
        while (!stopped && steps.size() >= resync_steps) {
            compare_first();
        }
    }

    // After the tool path's last step: the steps left, then what the NC does after them.
    check_result finish() {
        while (!stopped && !steps.empty()) {
            compare_first();
        }
        // What the NC does after the tool path's last step, counted to its last block.
        after_end = true;
        if (message.empty()) {
            while (const nc_event* e = events.at(k)) {
                ++k;
                if (e->kind == nc_kind::refused) {
                    pass_refused(k);
                } else if (e->kind != nc_kind::rapid && e->kind != nc_kind::tool_change) {
                    report_after_end(nc_where(*e) + std::string(kind_name(e->kind)) +
                                     " after the end of the tool path");
                    break;
                }
            }
        }
        pass_refused(all_events);
        result.blocks_checked = path.blocks;
        result.nc_lines_not_read = events.errors().size();
        return std::move(result);
    }

  private:
    // The first step waiting; on a difference, back into step past the first motion that
    // reaches one of the steps after it, or the check stops.
    void compare_first() {
        events.forget_before(std::min(seen, k ? k - 1 : 0));
        const path_step& s = steps.front();
        current = &s;
        message.clear();
        const std::size_t k_before = k;
        if (compare(s) == outcome::same) {
            next_step(1);
            return;
        }
        report(s, message);
        std::size_t skipped = 0;
        if (!resync(k_before, skipped)) {
            report(s, where(s) + ": no way back into the tool path: check stopped");
            pass_refused(all_events);
            stopped = true;
            next_step(steps.size());
            return;
        }
        pass_refused(k);
        next_step(skipped);
    }

    // The first `count` steps waiting are done with.
    void next_step(std::size_t count) {
        current = nullptr;
        for (; count != 0; --count) {
            steps.pop_front();
        }
    }

    // "FILE:LINE" of the step's block ("FILE" alone when it has none).
    std::string where(const path_step& s) const {
        return path.files[s.file] + (s.line ? ":" + std::to_string(s.line) : std::string());
    }

    // One difference line of the step's block; a block counts once however many it has.
    void report(const path_step& s, std::string line) {
        result.differences.push_back(std::move(line));
        if (!counted_any || s.file != counted_file || s.line != counted_line) {
            ++result.blocks_differing;
            counted_any = true;
            counted_file = s.file;
            counted_line = s.line;
        }
    }

    // After the tool path's last step: the last block of the last tool-path file, after
    // which the run ends.
    void report_after_end(std::string what) {
        if (steps_taken == 0) {
            result.differences.push_back(std::move(what));
            ++result.blocks_differing;
            return;
        }
        path_step last;
        last.file = path.last_file;
        last.line = path.last_line;
        report(last, where(last) + ": " + what);
    }

    // The refused lines among the events before `end` not yet reported: each against the step
    // being compared when the comparison passed them.
    void pass_refused(std::size_t end) {
        for (; seen < end; ++seen) {
            const nc_event* passed = events.at(seen);
            if (passed == nullptr) {
                break;
            }
            const nc_event& e = *passed;
            if (e.kind != nc_kind::refused) {
                continue;
            }
            const std::string& what = events.errors()[e.refusal].what;
            if (current == nullptr || after_end) {
                report_after_end(nc_where(e) + what);
            } else {
                report(*current, where(*current) + ": " + nc_where(e) + what);
            }
        }
    }

    // "NC N130 G3 X70.0 ..: " of event e's line.
    std::string nc_where(const nc_event& e) {
        std::string_view line = nc_line_text(text, e.line, line_starts);
        std::string shown(line.substr(0, 40));
        if (line.size() > 40) {
            shown += "..";
        }
        return "NC " + shown + ": ";
    }

    outcome differ(const path_step& s, const nc_event* e, const std::string& what) {
        message = where(s) + ": " + (e ? nc_where(*e) : std::string("NC ends: ")) + what;
        return outcome::differs;
    }

    // The next event, past the refused lines (reported as they are passed).
    const nc_event* next() {
        while (const nc_event* e = events.at(k)) {
            ++k;
            if (e->kind != nc_kind::refused) {
                seen = std::max(seen, k);
                return e;
            }
            pass_refused(k);
        }
        return nullptr;
    }

    // The next event without taking it (the refused lines before it are passed).
    const nc_event* peek() {
        const nc_event* e = next();
        if (e != nullptr) {
            --k;
        }
        return e;
    }

    // The next event that does something: a straight move that goes nowhere is passed over.
    const nc_event* next_doing() {
        while (const nc_event* e = next()) {
            if ((e->kind != nc_kind::rapid && e->kind != nc_kind::feed) ||
                !near(e->start, e->end, 1e-9)) {
                return e;
            }
        }
        return nullptr;
    }

    outcome state_of(const path_step& s, const nc_event& e, bool cutting) {
        if (e.state.tool != s.tool) {
            return differ(s, &e,
                          "tool " + std::to_string(e.state.tool) +
                              " in the spindle, the tool path has " + std::to_string(s.tool));
        }
        if (e.state.length_register != s.tool) {
            return differ(s, &e,
                          e.state.length_register
                              ? "length offset H" + std::to_string(e.state.length_register) +
                                    " in force, tool " + std::to_string(s.tool) + " needs H" +
                                    std::to_string(s.tool)
                              : "no tool length offset in force");
        }
        if (e.state.compensation != s.compensation) {
            return differ(s, &e,
                          std::string("cutter compensation ") +
                              compensation_name(e.state.compensation) + ", the tool path has " +
                              compensation_name(s.compensation));
        }
        if (cutting) {
            if (std::fabs(e.state.feed - s.feed) > 0.5 + 1e-6) {
                return differ(s, &e,
                              "feed " + number_text(e.state.feed) +
                                  " in force, the tool path asks for " + number_text(s.feed));
            }
            if (e.state.spindle != spindle_turn::clockwise ||
                std::fabs(e.state.speed - s.speed) > 0.5 + 1e-6) {
                return differ(s, &e,
                              std::string("spindle ") +
                                  (e.state.spindle == spindle_turn::off ? "off"
                                   : e.state.spindle == spindle_turn::clockwise
                                       ? "clockwise"
                                       : "counter-clockwise") +
                                  " at " + number_text(e.state.speed) +
                                  ", the tool path asks for clockwise at " + number_text(s.speed));
            }
        }
        return outcome::same;
    }

    // Straight moves of `kind` up to the one that ends at the step's target (a move split
    // into axis steps still reaches it).
    outcome reach(const path_step& s, nc_kind kind, bool cutting, int most) {
        if (near(pos, s.target, tol)) {
            if (s.after_g40) {
                const nc_event* e = peek();
                if (e == nullptr || (e->kind != nc_kind::rapid && e->kind != nc_kind::feed) ||
                    !near(e->end, s.target, tol)) {
                    return differ(
                        s, e,
                        "no move right after G40: the control's compensation exit move is missing");
                }
                ++k;
            }
            return outcome::same;
        }
        for (int n = 0; n < most; ++n) {
            const nc_event* e = next_doing();
            if (e == nullptr) {
                return differ(s, nullptr,
                              std::string("the tool path goes on to ") + point_text(s.target));
            }
            if (e->kind != kind) {
                return differ(s, e,
                              std::string(kind_name(e->kind)) + " to " + point_text(e->end) +
                                  ", the tool path has " + kind_name(kind) + " to " +
                                  point_text(s.target));
            }
            if (state_of(s, *e, cutting) == outcome::differs) {
                return outcome::differs;
            }
            pos = e->end;
            if (near(pos, s.target, tol)) {
                return outcome::same;
            }
        }
        return differ(s, events.at(k - 1),
                      "the move ends at " + point_text(pos) + ", the tool path at " +
                          point_text(s.target));
    }

    outcome arc(const path_step& s) {
        double swept = 0.0;
        const nc_event* e = nullptr;
        while (true) {
            if (e != nullptr) {
                const nc_event* after = peek();
                if (after != nullptr && after->kind != nc_kind::arc) {
                    break;
                }
            }
            e = next_doing();
            if (e == nullptr) {
                return differ(s, nullptr,
                              "the tool path goes on with an arc to " + point_text(s.target));
            }
            if (e->kind != nc_kind::arc) {
                return differ(s, e,
                              std::string(kind_name(e->kind)) + " to " + point_text(e->end) +
                                  ", the tool path has an arc to " + point_text(s.target));
            }
            if (e->state.plane != nc_plane::xy) {
                return differ(s, e,
                              std::string("arc in the ") +
                                  (e->state.plane == nc_plane::xz ? "XZ" : "YZ") +
                                  " plane, the tool path's is in XY");
            }
            if ((e->rotation == 1) != s.counter_clockwise) {
                return differ(
                    s, e,
                    std::string("arc turns ") +
                        (e->rotation == 1 ? "counter-clockwise (G3)" : "clockwise (G2)") +
                        ", the tool path's " +
                        (s.counter_clockwise ? "counter-clockwise (G3)" : "clockwise (G2)"));
            }
            if (std::fabs(e->centre.x - s.centre.x) > 2 * tol ||
                std::fabs(e->centre.y - s.centre.y) > 2 * tol) {
                return differ(s, e,
                              "arc centre at " + xy_text(e->centre.x, e->centre.y) +
                                  ", the tool path's at " + xy_text(s.centre.x, s.centre.y));
            }
            if (state_of(s, *e, true) == outcome::differs) {
                return outcome::differs;
            }
            const double a0 = std::atan2(e->start.y - e->centre.y, e->start.x - e->centre.x);
            const double a1 = std::atan2(e->end.y - e->centre.y, e->end.x - e->centre.x);
            double part =
                std::fmod((s.counter_clockwise ? a1 - a0 : a0 - a1) + 2.0 * two_pi, two_pi);
            if (part < 1e-9) {
                part = two_pi;
            }
            swept += part;
            pos = e->end;
            if (near(pos, s.target, tol) &&
                std::fabs(swept - s.sweep) * std::max(s.radius, 1.0) <= 4 * tol) {
                return outcome::same;
            }
            if (swept > s.sweep + 1e-6 + 4 * tol / std::max(s.radius, 1.0)) {
                break;
            }
        }
        if (!near(pos, s.target, tol)) {
            return differ(
                s, e,
                "arc ends at " + xy_text(pos.x, pos.y) +
                    (std::fabs(pos.z - s.target.z) > tol ? " Z " + number_text(pos.z) : "") +
                    ", the tool path at " + xy_text(s.target.x, s.target.y));
        }
        return differ(s, e,
                      "arc sweeps " + number_text(swept * 180.0 / std::numbers::pi) +
                          " degrees, the tool path " +
                          number_text(s.sweep * 180.0 / std::numbers::pi));
    }

    outcome hole(const path_step& s) {
        const nc_event* e = nullptr;
        for (int n = 0; n < 4; ++n) {
            e = next_doing();
            if (e == nullptr || e->kind != nc_kind::rapid) {
                break;
            }
            pos = e->end;
        }
        if (e == nullptr) {
            return differ(s, nullptr,
                          "the tool path goes on with a hole at " +
                              xy_text(s.target.x, s.target.y));
        }
        if (e->kind != nc_kind::hole) {
            return differ(s, e,
                          std::string(kind_name(e->kind)) + " to " + point_text(e->end) +
                              ", the tool path has a hole at " + xy_text(s.target.x, s.target.y));
        }
        pos = e->end;
        const nc_hole& h = e->hole;
        if (std::fabs(e->end.x - s.target.x) > tol || std::fabs(e->end.y - s.target.y) > tol) {
            return differ(s, e,
                          "hole at " + xy_text(e->end.x, e->end.y) + ", the tool path's at " +
                              xy_text(s.target.x, s.target.y));
        }
        if (h.code != s.hole.code) {
            return differ(s, e,
                          "G" + std::to_string(h.code) + " hole, the tool path's G" +
                              std::to_string(s.hole.code));
        }
        if (std::fabs(h.depth - s.hole.depth) > tol) {
            return differ(s, e,
                          "hole to Z " + number_text(h.depth) + ", the tool path's to Z " +
                              number_text(s.hole.depth));
        }
        if (std::fabs(h.r - s.hole.r) > tol) {
            return differ(
                s, e, "R plane " + number_text(h.r) + ", the tool path's " + number_text(s.hole.r));
        }
        if (std::fabs(h.dwell - s.hole.dwell) > 0.0005 + 1e-6) {
            return differ(s, e,
                          "dwell " + number_text(h.dwell) + " s at the bottom, the tool path's " +
                              number_text(s.hole.dwell) + " s");
        }
        const double level = retract == cycle_retract::start_level
                                 ? s.hole.retract
                                 : std::max(s.hole.retract, s.hole.r);
        if (std::fabs(h.retract - level) > tol) {
            return differ(s, e,
                          "retract to Z " + number_text(h.retract) + ", the start level is " +
                              number_text(level));
        }
        path_step cutting = s;
        cutting.compensation = 40;
        return state_of(cutting, *e, true);
    }

    outcome dwell(const path_step& s) {
        const nc_event* e = next_doing();
        if (e == nullptr || e->kind != nc_kind::dwell) {
            return differ(s, e,
                          (e ? std::string(kind_name(e->kind)) : std::string("nothing")) +
                              " where the tool path dwells " + number_text(s.hole.dwell) + " s");
        }
        if (std::fabs(e->value - s.hole.dwell) > 0.0005 + 1e-6) {
            return differ(s, e,
                          "dwell " + number_text(e->value) + " s, the tool path's " +
                              number_text(s.hole.dwell) + " s");
        }
        return outcome::same;
    }

    outcome tool_change(const path_step& s) {
        while (true) {
            const nc_event* e = next_doing();
            if (e == nullptr) {
                return differ(s, nullptr, "no tool change to tool " + std::to_string(s.tool));
            }
            if (e->kind == nc_kind::tool_change) {
                if (static_cast<int>(e->value) != s.tool) {
                    return differ(s, e,
                                  "tool " + number_text(e->value) +
                                      " changed in, the tool path has " + std::to_string(s.tool));
                }
                if (e->state.compensation != 40) {
                    return differ(s, e, "tool change with cutter compensation on");
                }
                break;
            }
            if (e->kind != nc_kind::rapid) {
                return differ(s, e,
                              std::string(kind_name(e->kind)) +
                                  " where the tool path changes to tool " + std::to_string(s.tool));
            }
            pos = e->end;
        }
        // To the tool-change point as rapids; the length offset is in force when it is reached.
        path_step after = s;
        after.compensation = 40;
        const nc_event* last = nullptr;
        for (int n = 0; n < 8 && !near(pos, s.target, tol); ++n) {
            last = next_doing();
            if (last == nullptr || last->kind != nc_kind::rapid) {
                return differ(s, last,
                              "the tool-change point " + point_text(s.target) +
                                  " is not reached as rapids");
            }
            pos = last->end;
        }
        if (!near(pos, s.target, tol)) {
            return differ(s, last,
                          "the tool-change point " + point_text(s.target) + " is not reached");
        }
        return last ? state_of(after, *last, false) : outcome::same;
    }

    // Rapids, at most `most`, until `to` is reached. False at anything else (`e` is that
    // event, nullptr at the end of the NC); true when reached or the rapids are used up.
    bool rapids_to(const point3& to, int most, const nc_event*& e) {
        for (int n = 0; n < most && !near(pos, to, tol); ++n) {
            e = next_doing();
            if (e == nullptr || e->kind != nc_kind::rapid) {
                return false;
            }
            pos = e->end;
        }
        return true;
    }

    // The header's approach: up or down to the approach height and over the target there, as
    // rapids.
    outcome approach(const path_step& s) {
        const nc_event* e = nullptr;
        if (!rapids_to(s.via, 4, e)) {
            return differ(s, e,
                          "the approach over " + point_text(s.via) + " is not made as rapids");
        }
        if (!near(pos, s.via, tol)) {
            return differ(s, k ? events.at(k - 1) : nullptr,
                          "the approach goes to " + point_text(pos) + ", the tool path's over " +
                              point_text(s.via));
        }
        return outcome::same;
    }

    outcome compare(const path_step& s) {
        if (s.approach && approach(s) == outcome::differs) {
            return outcome::differs;
        }
        switch (s.kind) {
        case path_step_kind::tool_change:
            return tool_change(s);
        case path_step_kind::rapid:
            return reach(s, nc_kind::rapid, false, 3);
        case path_step_kind::feed:
            return reach(s, nc_kind::feed, true, s.one_move ? 1 : 3);
        case path_step_kind::arc:
            return arc(s);
        case path_step_kind::hole:
            return hole(s);
        case path_step_kind::dwell:
            return dwell(s);
        case path_step_kind::end: {
            // The end point is reached as rapids; the state there is not the tool path's.
            const nc_event* e = nullptr;
            if (!rapids_to(s.target, 8, e)) {
                return differ(s, e, "the end point " + point_text(s.target) + " is not reached");
            }
            return near(pos, s.target, tol)
                       ? outcome::same
                       : differ(s, nullptr,
                                "the end point " + point_text(s.target) + " is not reached");
        }
        }
        return outcome::same;
    }

    // The first step after the waiting one (up to resync_steps) whose target a motion of the
    // 300 from `k_before` reaches: on past that motion, `skipped` the steps done with.
    bool resync(std::size_t k_before, std::size_t& skipped) {
        for (std::size_t j = 1; j < std::min(resync_steps, steps.size()); ++j) {
            const path_step& s = steps[j];
            for (std::size_t m = k_before; m < k_before + 300; ++m) {
                const nc_event* motion = events.at(m);
                if (motion == nullptr) {
                    break;
                }
                const nc_event& e = *motion;
                const bool hits = e.kind == nc_kind::refused ? false
                                  : s.kind == path_step_kind::hole
                                      ? e.kind == nc_kind::hole &&
                                            std::fabs(e.end.x - s.target.x) <= tol &&
                                            std::fabs(e.end.y - s.target.y) <= tol
                                      : e.kind != nc_kind::hole && near(e.end, s.target, tol);
                if (hits) {
                    k = m + 1;
                    pos = e.end;
                    skipped = j + 1;
                    return true;
                }
            }
        }
        return false;
    }

    const tool_path& path;
    event_window events;
    std::deque<path_step> steps; // taken, not yet compared: the first is compared next
    std::size_t steps_taken = 0;
    bool stopped = false; // no way back into the tool path: the steps after are not compared
    std::string_view text;
    std::vector<std::size_t> line_starts;
    double tol;
    cycle_retract retract;
    std::size_t k = 0;
    std::size_t seen = 0; // the events before it are passed: their refused lines reported
    point3 pos;
    std::string message;
    const path_step* current = nullptr;
    bool after_end = false;
    check_result result;
    bool counted_any = false;
    std::uint32_t counted_file = 0;
    long counted_line = 0;
};

// Reads the job `job_name` into the steps `sink` takes, with the cycle codes remapped as kelv
// remaps them for the post `post_name`. False, after a message on the console, when a file
// cannot be opened.
bool read_tool_path(platform& loud, const std::string& job_name, const std::string& post_name,
                    tool_path& path, step_sink& sink) {
    // The run has shown the readers' console lines already; a file that cannot be opened is
    // still reported.
    quiet_platform os(loud);
    auto run = std::make_unique<reading_context>(os);
    if (!read_job_named(os, job_name, run->host)) {
        return false;
    }
    host_state& host = run->host;
    if (!read_remap_file(os, remap_file_name(post_name), host.remap)) {
        return false;
    }
    path_builder builder(path, host, sink);
    std::int16_t tool = 0;
    for (const tool_path_entry& entry : host.entries) {
        std::string file_name;
        std::string header_name;
        make_file_name(entry.name, ".nc2", file_name);
        make_file_name(file_name, ".txt", header_name);
        host.tool_record_seen = false;
        if (!header_first_pass(run->ctx, header_name, entry)) {
            return false;
        }
        if (host.tool_record_seen) {
            tool = host.current_tool;
            path.files.push_back(header_name);
            builder.tool_change(static_cast<std::uint32_t>(path.files.size() - 1), 0,
                                host.tool_point, tool, spindle_speed(run->interpreter));
        }
        std::unique_ptr<byte_source> file =
            open_or_report(os, file_name, "infile", {host.job_file, entry.line});
        if (file == nullptr) {
            return false;
        }
        toolpath_reader reader(*file);
        block_fields fields;
        fields.t = tool;
        const block_settings settings{os, file_name, run->interpreter.toler_min};
        path.files.push_back(file_name);
        const auto file_index = static_cast<std::uint32_t>(path.files.size() - 1);
        long line = 0;
        while (const std::optional<block_read> read = reader.read_block(fields, settings)) {
            ++line;
            if (read->feed_rate) {
                feed_rate(run->interpreter) = *read->feed_rate;
            }
            if (read->move_split_mode) {
                host.move_split_mode = *read->move_split_mode;
            }
            builder.block(fields, file_index, line, feed_rate(run->interpreter),
                          spindle_speed(run->interpreter));
            tool = fields.t;
            fields.m = 0;
        }
        path.blocks += line;
        path.last_file = file_index;
        path.last_line = line;
        if (!header_second_pass(run->ctx, header_name, entry)) {
            return false;
        }
    }
    if (host.end_point_seen) {
        const point3& e = host.end_point;
        builder.end(
            {e.x, e.y, std::max(e.z, static_cast<double>(clearance_height(run->interpreter)))});
    }
    return true;
}

} // namespace

bool check_job_motions(platform& os, const std::string& job_name, const std::string& post_name,
                       std::string_view nc_text, const check_options& options,
                       check_result& result) {
    tool_path path;
    nc_reader nc(nc_text, options.retract);
    comparison steps(path, nc, nc_text, options);
    if (!read_tool_path(os, job_name, post_name, path, steps)) {
        return false;
    }
    result = steps.finish();
    result.notes = std::move(path.notes);
    return true;
}

} // namespace kelv
