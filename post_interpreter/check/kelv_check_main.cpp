// kelv-check: runs a job through kelv, reads the NC output back with a G-code reader of its own
// and compares the motion it commands with the tool path, block by block.
#include "check/motion_check.hpp"
#include "check/nc_reader.hpp"
#include "job/file_name.hpp"
#include "job/run_driver.hpp"
#include "platform/standard_options.hpp"
#include "platform/system_platform.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view help =
    "Usage: kelv-check [OPTIONS] JOB @POST\n"
    "       kelv-check [--cycle-retract LEVEL] --motions FILE\n"
    "Runs the job like kelv JOB @POST, writing the same NC program JOB.nc2, then reads the\n"
    "NC program back as a control reads it and compares the motion it commands with the\n"
    "tool path, block by block: the points reached in order, rapid or feed and the feed\n"
    "rate, arcs, drilled holes, dwells, tool changes, length offsets, the spindle and the\n"
    "cutter compensation. Each difference is one line \"FILE:LINE: NC LINE: what\"; the\n"
    "last line counts the blocks checked and those that differ.\n"
    "\n"
    "  --cycle-retract LEVEL  where G98 returns a drilling cycle to: start (the level\n"
    "                         the cycle started at; the default) or higher (the higher\n"
    "                         of that level and the R plane)\n"
    "  --resolution R         the NC output's coordinate resolution (default 0.001):\n"
    "                         points agree within half of it\n"
    "  --motions FILE         no run: the motions the control makes for the NC program\n"
    "                         FILE, one line each, with the state it runs them under\n"
    "  --help                 this text\n"
    "  --version              the version\n"
    "\n"
    "Exit status: 0 when nothing differs, 1 when something does (or the run or a file\n"
    "failed), 2 for a usage error.\n";

constexpr std::string_view usage =
    "Usage: kelv-check [OPTIONS] JOB @POST (kelv-check --help tells more)\n";

// A status of its own, so that a script can tell a wrong command line from 1, which stands for a
// difference, a failed run or an unreadable file.
constexpr int usage_error = 2;

// Fixed notation with four decimals, so 1.5 gives "1.5000" and -0.00001 gives "-0.0000". snprintf
// cuts a text longer than 31 characters to fit the buffer and still ends it with a null, so a huge
// value is shortened and never overruns.
std::string number(double v) {
    std::array<char, 32> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%.4f", v);
    return buffer.data();
}

std::string point(const kelv::point3& p) {
    return number(p.x) + " " + number(p.y) + " " + number(p.z);
}

// The state a motion runs under, as the dump writes it.
std::string state_text(const kelv::nc_state& s) {
    using kelv::spindle_turn;
    // Starts with a space because dump_line appends it straight after the values. A tap's state
    // could read " F200.0000 S500.0000 cw T3 H3 G40 mm".
    return " F" + number(s.feed) + " S" + number(s.speed) +
           (s.spindle == spindle_turn::off         ? " off"
            : s.spindle == spindle_turn::clockwise ? " cw"
                                                   : " ccw") +
           " T" + std::to_string(s.tool) + " H" + std::to_string(s.length_register) + " G" +
           std::to_string(s.compensation) + (s.units == kelv::nc_units::mm ? " mm" : " inch");
}

// One canonical motion of the dump.
void dump_line(kelv::platform& os, std::uint32_t line, std::string_view what,
               const std::string& values, const kelv::nc_state& state) {
    // The NC line number comes first, so the several motions of one drilling cycle all carry the
    // number of the line that caused them.
    os.console_write(std::to_string(line) + " " + std::string(what) + " " + values +
                     state_text(state) + "\n");
}

// The motions of a hole as a control makes them: over the hole at the current level (up to R
// first when below it), down to R, the cut, the dwell, the way out. A tap (G84) feeds out
// with the spindle reversed; a boring with manual retract (G88) stops the spindle and the
// hand's way out is shown as a traverse to the retract level; a back boring (G87) goes down
// to its R plane below the part and feeds up to Z.
void dump_hole(kelv::platform& os, const kelv::nc_event& e) {
    const kelv::nc_hole& h = e.hole;
    // A copy, since G84 and G88 change the spindle for part of the hole. Both lambdas below hold
    // it by reference, so a change here shows in the next line they write.
    kelv::nc_state state = e.state;
    const auto traverse = [&](const kelv::point3& to) {
        dump_line(os, e.line, "TRAVERSE", point(to), state);
    };
    const auto feed = [&](const kelv::point3& to) {
        dump_line(os, e.line, "FEED", point(to), state);
    };
    // Below R the tool rises where it stands before it moves sideways. G87 is left out because its
    // R plane lies under the part, and being above or below it says nothing about clearance here.
    if (e.start.z < h.r && h.code != 87) {
        traverse({e.start.x, e.start.y, h.r});
    }
    // The sideways move is made at the higher of the two levels. From Z 50 with R 2 it crosses at
    // 50 and then drops to 2; from Z 0 it has risen to 2 already, crosses at 2, and the next line
    // repeats that point.
    traverse({e.end.x, e.end.y, h.code == 87 ? e.start.z : std::max(e.start.z, h.r)});
    traverse({e.end.x, e.end.y, h.r});
    const kelv::point3 bottom{e.end.x, e.end.y, h.depth};
    // The peck must be above 0: with 0 the loop would never get deeper and never end. A G83
    // without a peck is therefore written as one feed to the bottom.
    if (h.code == 83 && h.peck > 0.0) {
        double reached = h.r;
        // With R 2, depth -10 and peck 5 the feeds end at -3, -8 and -10, the last one cut short
        // by the max. The 1e-9 keeps a rounding remainder from adding one more peck of no depth.
        while (reached > h.depth + 1e-9) {
            const double next = std::max(reached - h.peck, h.depth);
            // False only for the first peck, which starts from R itself. Later ones go back down
            // as a rapid to just above the depth already cut.
            if (reached < h.r) {
                traverse({e.end.x, e.end.y, reached + kelv::peck_clearance(e.state.units)});
            }
            feed({e.end.x, e.end.y, next});
            reached = next;
            // No return to R after the last peck: the dwell and the way out below start from the
            // bottom.
            if (reached > h.depth + 1e-9) {
                traverse({e.end.x, e.end.y, h.r});
            }
        }
    } else {
        feed(bottom);
    }
    if (h.dwell > 0.0) {
        dump_line(os, e.line, "DWELL", number(h.dwell), state);
    }
    if (h.code == 89) {
        feed(e.end); // G89 feeds out to its retract level, G85 and G84 to R
    } else if (h.code == 85) {
        feed({e.end.x, e.end.y, h.r});
    } else if (h.code == 84) {
        // Any state but counter-clockwise turns into counter-clockwise, a stopped spindle
        // included. The cycle's own direction is put back after the feed out, so the closing
        // traverse shows it again.
        state.spindle = state.spindle == kelv::spindle_turn::counter_clockwise
                            ? kelv::spindle_turn::clockwise
                            : kelv::spindle_turn::counter_clockwise;
        feed({e.end.x, e.end.y, h.r});
        state.spindle = e.state.spindle;
    } else if (h.code == 88) {
        state.spindle = kelv::spindle_turn::off;
        traverse(e.end);
        state.spindle = e.state.spindle;
        // The way out is already written, with the spindle off; going on would write the same
        // traverse a second time.
        return;
    }
    traverse(e.end);
}

int dump_motions(kelv::platform& os, const std::string& name, kelv::cycle_retract retract) {
    std::string text;
    if (!kelv::read_whole_file(os, name, text)) {
        return 1;
    }
    // The whole program is read before anything is written, so a line the reader refuses does not
    // hold back the motions around it.
    const kelv::nc_program nc = kelv::read_nc_program(text, retract);
    for (const kelv::nc_event& e : nc.events) {
        switch (e.kind) {
        case kelv::nc_kind::rapid:
            dump_line(os, e.line, "TRAVERSE", point(e.end), e.state);
            break;
        case kelv::nc_kind::feed:
            dump_line(os, e.line, "FEED", point(e.end), e.state);
            break;
        case kelv::nc_kind::arc: {
            const char* plane = e.state.plane == kelv::nc_plane::xy   ? "XY"
                                : e.state.plane == kelv::nc_plane::xz ? "XZ"
                                                                      : "YZ";
            // The values are the end point, the centre, the rotation (1 is counter-clockwise, G3)
            // and the plane.
            dump_line(os, e.line, "ARC",
                      point(e.end) + " " + point(e.centre) + " " + std::to_string(e.rotation) +
                          " " + plane,
                      e.state);
            break;
        }
        case kelv::nc_kind::hole:
            dump_hole(os, e);
            break;
        case kelv::nc_kind::dwell:
            dump_line(os, e.line, "DWELL", number(e.value), e.state);
            break;
        case kelv::nc_kind::tool_change:
            // The event carries the tool number as a double; the cast prints 3 and not 3.0000.
            dump_line(os, e.line, "TOOL", std::to_string(static_cast<int>(e.value)), e.state);
            break;
        case kelv::nc_kind::refused: // its error follows the motions
            break;
        }
    }
    for (const kelv::nc_error& error : nc.errors) {
        os.console_write(name + ":" + std::to_string(error.line) + ": " + error.what + "\n");
    }
    // A program without its end is only told here; the exit status depends on the errors alone.
    os.console_write(nc.program_end ? "END\n" : "NO END\n");
    return nc.errors.empty() ? 0 : 1;
}

int check_job(kelv::platform& os, const std::string& job, const std::string& post,
              const kelv::check_options& options) {
    std::string nc_name;
    // Made before the run, so a name that does not fit stops the check before kelv writes
    // anything.
    if (!kelv::make_file_name(job, ".nc2", nc_name)) {
        os.console_write("kelv-check: job name too long: " + job + "\n");
        return 1;
    }
    // Laid out like a command line, with the program name first. The pointers belong to job and
    // post, which outlive the call.
    const std::array<const char*, 3> arguments{"kelv-check", job.c_str(), post.c_str()};
    const int status = kelv::run_kelv(os, static_cast<int>(arguments.size()), arguments.data());
    if (status != 0) {
        os.console_write("kelv-check: the run ended with status " + std::to_string(status) +
                         ": nothing checked\n");
        return 1;
    }
    std::string text;
    if (!kelv::read_whole_file(os, nc_name, text)) {
        return 1;
    }
    kelv::check_result result;
    // The post name goes in without its "@"; main has made sure that at least one character
    // follows it.
    if (!kelv::check_job_motions(os, job, post.substr(1), text, options, result)) {
        return 1;
    }
    // Notes tell what was not compared, such as thread cycles, and do not change the exit status.
    for (const std::string& note : result.notes) {
        os.console_write(note + " (note)\n");
    }
    for (const std::string& difference : result.differences) {
        os.console_write(difference + "\n");
    }
    // A block that gives two difference lines in a row counts once, so this number can be smaller
    // than the number of lines above it.
    std::string summary = "kelv-check: " + std::to_string(result.blocks_checked) +
                          " blocks checked, " + std::to_string(result.blocks_differing) + " differ";
    if (result.nc_lines_not_read != 0) {
        summary += ", " + std::to_string(result.nc_lines_not_read) + " NC lines not read";
    }
    os.console_write(summary + "\n");
    return result.differences.empty() && result.nc_lines_not_read == 0 ? 0 : 1;
}

} // namespace

int main(int raw_argc, char** raw_argv) {
    kelv::system_platform os;
    kelv::program_arguments command_line(raw_argc, raw_argv);
    const int argc = command_line.count();
    char** const argv = command_line.values();
    if (const std::optional<int> status =
            kelv::answer_standard_options(os, argc, argv, "kelv-check", help)) {
        return *status;
    }
    kelv::check_options options;
    std::vector<std::string> positional;
    std::string motions;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An option given last, without its value, matches none of the value branches and ends as
        // an unknown option with status 2.
        const bool has_value = i + 1 < argc;
        if (arg == "--cycle-retract" && has_value) {
            const std::string_view level = argv[++i];
            if (level == "start") {
                options.retract = kelv::cycle_retract::start_level;
            } else if (level == "higher") {
                options.retract = kelv::cycle_retract::higher_of_start_and_r;
            } else {
                os.console_write("kelv-check: --cycle-retract takes start or higher\n");
                return usage_error;
            }
        } else if (arg == "--resolution" && has_value) {
            const std::string_view value = argv[++i];
            double r = 0.0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), r);
            // The end test refuses trailing text, as in "0.01mm". Writing the comparison as !(r >
            // 0.0) also refuses NaN, which r <= 0.0 would let through.
            if (ec != std::errc() || end != value.data() + value.size() || !(r > 0.0)) {
                os.console_write("kelv-check: --resolution takes a number above 0\n");
                return usage_error;
            }
            options.resolution = r;
        } else if (arg == "--motions" && has_value) {
            // An empty FILE leaves this empty, which counts below as the option not being given.
            motions = argv[++i];
        } else if (arg.starts_with("--")) {
            os.console_write("kelv-check: unknown option " + std::string(arg) + "\n");
            os.console_write(usage);
            return usage_error;
        } else {
            // Only a double dash marks an option, so "-x" lands here as a job or post name.
            positional.emplace_back(arg);
        }
    }
    if (!motions.empty()) {
        if (!positional.empty()) {
            os.console_write(usage);
            return usage_error;
        }
        // Of the options only the retract rule matters here: nothing is compared, so --resolution
        // has no effect.
        return dump_motions(os, motions, options.retract);
    }
    // The count is tested before the second element is touched. The length test refuses a bare
    // "@", which would leave an empty post name.
    if (positional.size() != 2 || positional[1].size() < 2 || positional[1][0] != '@') {
        os.console_write(usage);
        return usage_error;
    }
    return check_job(os, positional[0], positional[1], options);
}
