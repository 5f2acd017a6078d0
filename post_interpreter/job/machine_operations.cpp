/*
 * Carries out tool-path blocks by loading interpreter variables and then running numbered events
 * of the post-processor program. The variables out_x, out_y and out_z double as the current
 * position, so a distance has to be measured before they are overwritten. A block either changes
 * the tool or goes by its g code to a straight move, arc, thread, compensation change or cycle.
 * Flags in the host state, such as first_move, approach_pending and cycle_active, carry over
 * between blocks and decide which events run.
 */
#include "job/machine_operations.hpp"

#include "job/cycle_remap.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace kelv {
namespace {

// Event numbers of the contract with the post-processor program.
namespace event {
constexpr std::int16_t end_of_run = 3;
constexpr std::int16_t first_tool = 2;
constexpr std::int16_t first_tool_after = 7;
constexpr std::int16_t position = 4;
constexpr std::int16_t arc_segment = 5;
constexpr std::int16_t thread = 10;
constexpr std::int16_t compensation = 12;
constexpr std::int16_t tool_stage_1 = 13;
constexpr std::int16_t tool_stage_2 = 14;
constexpr std::int16_t tool_stage_3 = 15;
constexpr std::int16_t miscellaneous = 16;
constexpr std::int16_t cycle = 18;
constexpr std::int16_t tool_data = 19;
constexpr std::int16_t clearance = 20;
constexpr std::int16_t extra_record = 25;
} // namespace event

// Equal to the starting g of block_fields, so blocks before the first g code cause no motion.
constexpr std::int16_t no_motion = 999;
constexpr std::int16_t cycle_end = 80;
constexpr std::int16_t no_compensation = 40;
constexpr std::int16_t single_step_mode = 10000;

// The variables the machine operations set, by their names.
using enum variable;

double& var(host_context& ctx, variable slot) {
    return ctx.interpreter.variables[slot];
}

void raise(host_context& ctx, std::int16_t k) {
    run_event(ctx.interpreter, ctx.io, k);
}

// The program offset added to a point, while the offset is on.
point3 with_offset(const host_context& ctx, double x, double y, double z) {
    const host_state& h = ctx.host;
    return h.offset_on ? point3{x + h.offset.x, y + h.offset.y, z + h.offset.z} : point3{x, y, z};
}

// Distance from the output position to `to` into the total length, and its time at the rapid
// feed or the feed rate into the cycle time (unchanged at a rate of 0).
void account_always(host_context& ctx, const point3& to, bool rapid) {
    // From (0, 0, 0) to (3, 4, 0) the distance is 5, which at a rate of 100 adds 0.05 to the cycle
    // time.
    const double dx = to.x - var(ctx, out_x);
    const double dy = to.y - var(ctx, out_y);
    const double dz = to.z - var(ctx, out_z);
    const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    ctx.host.total_length += distance;
    const double rate = rapid ? ctx.interpreter.rapid_feed : feed_rate(ctx.interpreter);
    if (rate != 0.0) {
        var(ctx, cycle_time) += distance / rate;
    }
}

void account(host_context& ctx, const point3& to, bool rapid) {
    // Before the first move the output position is no real starting point, so nothing is counted.
    if (!ctx.host.first_move) {
        account_always(ctx, to, rapid);
    }
}

void set_position(host_context& ctx, const point3& p) {
    var(ctx, out_x) = p.x;
    var(ctx, out_y) = p.y;
    var(ctx, out_z) = p.z;
}

bool differs(const host_context& ctx, const point3& p) {
    const double tolerance = ctx.interpreter.toler_min;
    const variable_bank& v = ctx.interpreter.variables;
    // Each axis is tested alone; a point that is off by exactly the tolerance on all three still
    // counts as the same.
    return std::fabs(v[out_x] - p.x) > tolerance || std::fabs(v[out_y] - p.y) > tolerance ||
           std::fabs(v[out_z] - p.z) > tolerance;
}

// The approach from the header's "r" record: down to the approach height, then over X, Y.
void approach(host_context& ctx, const point3& p) {
    var(ctx, out_z) = ctx.host.approach_height;
    raise(ctx, event::clearance);
    raise(ctx, event::position);
    raise(ctx, event::tool_data);
    var(ctx, out_x) = p.x;
    var(ctx, out_y) = p.y;
    // This ends at the approach height, not at p.z: straight_move sends the final Z itself, and
    // cycle_call passes it on as cycle_z. Both callers clear approach_pending.
    var(ctx, out_z) = ctx.host.offset.z + ctx.host.approach_height;
    raise(ctx, event::position);
}

void straight_move(host_context& ctx, std::int16_t g, double x, double y, double z) {
    host_state& h = ctx.host;
    var(ctx, feed) = feed_rate(ctx.interpreter);
    var(ctx, motion) = g;
    var(ctx, speed) = spindle_speed(ctx.interpreter);
    const point3 p = with_offset(ctx, x, y, z);
    // This must come before out_x, out_y and out_z change, since it measures from them.
    account(ctx, p, g == 0);
    if (h.approach_pending) {
        approach(ctx, p);
        var(ctx, out_z) = p.z;
        raise(ctx, event::position);
        h.approach_pending = false;
    } else {
        var(ctx, out_x) = p.x;
        var(ctx, out_y) = p.y;
        // Normally X, Y and Z go out in two steps: from (0, 0, 5) to (10, 0, 2) the events see
        // (10, 0, 5), then (10, 0, 2). In single step mode the first event is left out and all
        // three axes change together.
        if (h.move_split_mode != single_step_mode) {
            raise(ctx, event::position);
        }
        var(ctx, out_z) = p.z;
        raise(ctx, event::position);
    }
    // The last block of a file repeats the position event, this time with miscellaneous code 2
    // set.
    if (h.end_of_file) {
        var(ctx, misc_code) = 2.0;
        raise(ctx, event::position);
    }
    h.first_move = false;
}

// A quadrant number brought into 1 to 4.
int quadrant(int q) {
    // The remainder of a negative number is negative in C++, hence the added 4: 0 becomes 4, -1
    // becomes 3 and 5 becomes 1.
    return ((q - 1) % 4 + 4) % 4 + 1;
}

void arc(host_context& ctx, std::int16_t g) {
    host_state& h = ctx.host;
    const block_fields& b = h.block;
    const point3 end = with_offset(ctx, b.x, b.y, b.z);
    const point3 centre = with_offset(ctx, b.i, b.j, b.k);
    var(ctx, feed) = feed_rate(ctx.interpreter);
    var(ctx, motion) = g;
    var(ctx, speed) = spindle_speed(ctx.interpreter);
    var(ctx, centre_i) = centre.x;
    var(ctx, centre_j) = centre.y;
    const double r = b.r;
    // Entry q - 1 is where a counterclockwise arc leaves quadrant q: top, left, bottom, right.
    const std::array<point3, 4> points{{{centre.x, centre.y + r, centre.z},
                                        {centre.x - r, centre.y, centre.z},
                                        {centre.x, centre.y - r, centre.z},
                                        {centre.x + r, centre.y, centre.z}}};
    // The difference of the quadrant numbers tells how many axis crossings the arc is split at.
    // For g 3 with q 1 and e 3 it is 2, giving the top and the left point. For g 2 with q 2 and e
    // 1 it is -1, giving one crossing, the top. A nonzero arc_split_mode leaves the crossings out.
    const int n = b.e - b.q;
    if (ctx.interpreter.arc_split_mode == 0 && n != 0) {
        // A full circle at most: the list holds up to four quadrant numbers.
        const int count = std::min(g == 3 ? std::max(n, 0) : std::abs(n), 4);
        for (int step = 0; step < count; ++step) {
            const int q = quadrant(g == 3 ? b.q + step : b.q - 1 - step);
            const point3& point = points[static_cast<std::size_t>(q - 1)];
            // An arc that starts on an axis point would otherwise raise a segment of no length.
            if (differs(ctx, point)) {
                set_position(ctx, point);
                raise(ctx, event::arc_segment);
            }
        }
    }
    account(ctx, end, false);
    if (differs(ctx, end)) {
        set_position(ctx, end);
        raise(ctx, event::arc_segment);
    }
    h.first_move = false;
}

void cycle_call(host_context& ctx, std::int16_t code) {
    host_state& h = ctx.host;
    const block_fields& b = h.block;
    const std::int16_t c = remap_code(h.remap, code);
    var(ctx, feed) = b.f;
    var(ctx, speed) = spindle_speed(ctx.interpreter);
    var(ctx, cycle_code) = c;
    // The test sees the remapped code, so a code that the remap list turns into 80 ends the cycle
    // too.
    if (c == cycle_end) {
        raise(ctx, event::cycle);
        h.cycle_active = false;
        return;
    }
    h.cycle_active = true;
    const point3 p = with_offset(ctx, b.x, b.y, b.z);
    account(ctx, p, c == 0);
    if (h.approach_pending) {
        approach(ctx, p);
        h.approach_pending = false;
    } else {
        // Only X and Y are sent here; out_z keeps its height, and the depth goes to the cycle
        // event in cycle_z.
        var(ctx, out_x) = p.x;
        var(ctx, out_y) = p.y;
        raise(ctx, event::position);
    }
    var(ctx, tool) = 3.0;
    // The code is set again because other events have run since the first time.
    var(ctx, cycle_code) = c;
    var(ctx, cycle_r) = b.r;
    var(ctx, cycle_z) = p.z;
    var(ctx, cycle_p) = b.p;
    var(ctx, cycle_mark) = 3.0;
    raise(ctx, event::cycle);
    h.first_move = false;
}

void cycle_handling(host_context& ctx) {
    host_state& h = ctx.host;
    block_fields& b = h.block;
    const std::int16_t g = b.g;
    if (!h.cycle_active || g == cycle_end) {
        cycle_call(ctx, g);
    } else if (std::fabs(var(ctx, cycle_r) - b.r) > ctx.interpreter.toler_min) {
        cycle_call(ctx, cycle_end); // a new R plane
        straight_move(ctx, 0, var(ctx, out_x), var(ctx, out_y), std::max(var(ctx, cycle_r), b.r));
        cycle_call(ctx, g);
    } else {
        // No cycle event is raised for this hole: cycle_active and cycle_r stay as they are, and
        // the output is a rapid move to the hole at height R.
        b.g = 0; // the next hole on the same R plane
        straight_move(ctx, 0, b.x, b.y, b.r);
    }
}

void thread(host_context& ctx, std::int16_t code) {
    host_state& h = ctx.host;
    const block_fields& b = h.block;
    const std::int16_t g = remap_code(h.remap, code);
    var(ctx, feed) = feed_rate(ctx.interpreter);
    var(ctx, motion) = g;
    var(ctx, speed) = spindle_speed(ctx.interpreter);
    double u = b.u;
    double d = b.d;
    double x = b.x;
    double z = b.z;
    if (h.offset_on) {
        if (g == 76) {
            u += h.offset.y;
            d += h.offset.x;
        }
        // For codes other than 76, the block's z goes out as X and its x as Y, so the offsets are
        // swapped to match. With x 20, z -5 and an offset of (1, 2), out_x becomes -4 and out_y
        // 22. Threads add nothing to the length or cycle time.
        x += h.offset.y;
        z += h.offset.x;
    }
    var(ctx, centre_i) = b.k;
    var(ctx, centre_j) = b.i;
    var(ctx, out_z) = 0.0;
    if (g == 76) {
        var(ctx, thread_w) = b.w;
        var(ctx, thread_a) = b.a;
        var(ctx, cycle_mark) = b.f;
        var(ctx, out_x) = u;
        var(ctx, out_y) = d;
    } else {
        var(ctx, out_x) = z;
        var(ctx, out_y) = x;
    }
    raise(ctx, event::thread);
    h.first_move = false;
}

void set_compensation(host_context& ctx, std::int16_t code) {
    var(ctx, compensation_code) = code;
    raise(ctx, event::compensation);
    // Remembered so that execute_block can skip a repeated code and tool_change knows whether
    // there is something to cancel.
    ctx.host.compensation = code;
}

// The order of events is fixed: stage 1, compensation off, stage 2, home position, stage 3, tool
// data, then the way to the target. The tool variable is loaded again before each stage, so every
// stage starts from the same number whatever ran in between.
void tool_change(host_context& ctx, double x, double y, double z) {
    host_state& h = ctx.host;
    const double tool_number = h.current_tool;
    var(ctx, tool) = tool_number;
    raise(ctx, event::tool_stage_1);
    if (h.compensation != no_compensation) {
        set_compensation(ctx, no_compensation);
    }
    var(ctx, tool) = tool_number;
    raise(ctx, event::tool_stage_2);
    var(ctx, motion) = 0.0;
    // Tool changes before the first move also raise the two first-tool events.
    if (h.first_move) {
        raise(ctx, event::first_tool);
        raise(ctx, event::first_tool_after);
    }
    // Used without with_offset, because reading the header has already added the offset to the
    // home point.
    var(ctx, out_x) = h.home.x;
    var(ctx, out_y) = h.home.y;
    raise(ctx, event::position);
    var(ctx, tool) = tool_number;
    raise(ctx, event::tool_stage_3);
    var(ctx, feed) = feed_rate(ctx.interpreter);
    var(ctx, speed) = spindle_speed(ctx.interpreter);
    var(ctx, tool) = 0.0;
    var(ctx, cycle_code) = 0.0;
    var(ctx, cycle_z) = 0.0;
    var(ctx, cycle_p) = 0.0;
    raise(ctx, event::tool_data);
    if (h.extra_record != 0) {
        raise(ctx, event::extra_record);
    }
    var(ctx, motion) = 0.0;
    const point3 p = with_offset(ctx, x, y, z);
    // Before the first move the totals start from zero here; later changes count the rapid way
    // from home X, Y to the target.
    if (h.first_move) {
        h.total_length = 0.0;
        var(ctx, cycle_time) = 0.0;
    } else {
        account_always(ctx, p, true);
    }
    var(ctx, out_x) = p.x;
    var(ctx, out_y) = p.y;
    raise(ctx, event::position);
    // Z can rise here but not fall; the way down to the target follows as a clearance event.
    var(ctx, out_z) =
        std::max(var(ctx, out_z), 2.0 * h.offset.z + clearance_height(ctx.interpreter));
    raise(ctx, event::position);
    var(ctx, motion) = 0.0;
    var(ctx, tool) = tool_number;
    // A remaining step of 0.001 or less is not sent, and out_z then keeps its value.
    if (std::fabs(var(ctx, out_z) - p.z) > 0.001) {
        var(ctx, out_z) = p.z;
        raise(ctx, event::clearance);
    }
}

} // namespace

void start_tool_path_file(host_context& ctx) {
    host_state& h = ctx.host;
    h.block = block_fields{};
    // Without this the default t of 0 would look like a tool change in the first block that names
    // no tool.
    h.block.t = h.current_tool;
    h.end_of_file = false;
    var(ctx, misc_code) = 3.0;
    var(ctx, feed) = feed_rate(ctx.interpreter);
    var(ctx, speed) = spindle_speed(ctx.interpreter);
}

void execute_block(host_context& ctx) {
    host_state& h = ctx.host;
    block_fields& b = h.block;
    if (b.backslash) {
        var(ctx, backslash_mark) = 1.0;
    }
    // The block's X, Y and Z serve as the target of the tool change, and its g code is not carried
    // out.
    if (b.t != h.current_tool) {
        h.current_tool = b.t;
        tool_change(ctx, b.x, b.y, b.z);
        b.m = 0; // the block's miscellaneous code is dropped with the rest of the block
    } else {
        switch (b.g) {
        case 0:
        case 1:
            // The first straight move of a run sends nothing and only clears the flag, so the next
            // distance is measured from the output position set before it.
            if (h.first_move) {
                h.first_move = false;
            } else {
                straight_move(ctx, b.g, b.x, b.y, b.z);
            }
            break;
        case 2:
        case 3:
            arc(ctx, b.g);
            break;
        case 33:
        case 76:
            thread(ctx, b.g);
            // Block values carry over, so without this a following block that gives no g code
            // would cut the thread again. Codes 0 to 3 are left in place and do repeat.
            b.g = no_motion;
            break;
        case 40:
        case 41:
        case 42:
            if (b.g != h.compensation) {
                set_compensation(ctx, b.g);
            }
            b.g = no_motion;
            break;
        case no_motion:
            break;
        default:
            // Any other code counts as a cycle, 80 included.
            cycle_handling(ctx);
            break;
        }
        // Raised after the block's motion; code 3 raises no event.
        if (b.m > 0 && b.m != 3) {
            var(ctx, misc_code) = b.m;
            raise(ctx, event::miscellaneous);
        }
        // Cleared so that the code does not carry over and fire again with the next block.
        b.m = 0;
    }
    var(ctx, backslash_mark) = 0.0;
}

void initial_tool_change(host_context& ctx) {
    // The header's "c" record supplies both this point and the tool number, so it has to be read
    // first.
    const point3& p = ctx.host.tool_point;
    tool_change(ctx, p.x, p.y, p.z);
}

void end_of_run(host_context& ctx) {
    const host_state& h = ctx.host;
    if (h.end_point_seen) {
        // Z is sent before X and Y, at the end point's height or the clearance height, whichever
        // is greater. The end point already includes the offset.
        var(ctx, out_z) =
            std::max(h.end_point.z, static_cast<double>(clearance_height(ctx.interpreter)));
        raise(ctx, event::clearance);
        var(ctx, out_x) = h.end_point.x;
        var(ctx, out_y) = h.end_point.y;
        raise(ctx, event::position);
    }
    raise(ctx, event::end_of_run);
}

} // namespace kelv
