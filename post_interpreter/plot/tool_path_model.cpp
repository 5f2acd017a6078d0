/*
 * Builds the plot model by walking a job's entries and replaying each tool-path file block by
 * block. For each entry read_plot_job runs the header pass, which may set a tool and its point,
 * then feeds the blocks to add_block and after_block in that order. The current point starts
 * afresh from the host state with each entry, while the tool number carries over from one entry to
 * the next.
 */
#include "plot/tool_path_model.hpp"

#include "job/file_name.hpp"
#include "job/header_reader.hpp"
#include "job/host_context.hpp"
#include "job/job_reader.hpp"
#include "job/toolpath_reader.hpp"
#include "platform/text_reader.hpp"
#include "vm/interpreter.hpp"
#include "vm/nc_output.hpp"

#include <memory>

namespace kelv {
namespace {

constexpr std::int16_t no_motion = 999;
constexpr std::int16_t cycle_end = 80;

// Exact comparison: the smallest difference counts as a move.
bool same_point(const point3& a, const point3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// One block: moves, holes and tool changes as the block's fields give them.
void add_block(const block_fields& b, std::int16_t& tool, point3& at, plot_operation& op) {
    const point3 target{b.x, b.y, b.z};
    // Tested before the G word, so a block that changes the tool gives a change point and no move,
    // whatever motion it names.
    if (b.t != tool) {
        tool = b.t;
        op.tool_changes.push_back(target);
        at = target;
        return;
    }
    switch (b.g) {
    case 0:
    case 1:
    case 33:
    case 76:
        // Blocks that leave the position as it was add no move of zero length.
        if (!same_point(at, target)) {
            op.moves.push_back(
                {b.g == 0 ? move_kind::rapid : move_kind::feed, at, target, {}, false});
            at = target;
        }
        break;
    case 2:
    case 3:
        // Not tested for coinciding ends as lines are, because such an arc is a full circle.
        op.moves.push_back({move_kind::arc, at, target, {b.i, b.j, b.k}, b.g == 3});
        at = target;
        break;
    // These draw nothing and leave the current point alone, so the next move starts from where the
    // path last stood.
    case 40:
    case 41:
    case 42:
    case no_motion:
    case cycle_end:
        break;
    default: { // a drill cycle at X, Y down to Z, reached by a rapid at the tool's height
        // With the tool at Z 5, a hole at X 10, Y 0, Z -3 gives a rapid to (10, 0, 5) and a hole
        // at Z -3. The tool stays at Z 5 for the next hole.
        const point3 above{b.x, b.y, at.z};
        if (!same_point(at, above)) {
            op.moves.push_back({move_kind::rapid, at, above, {}, false});
        }
        op.holes.push_back(target);
        at = above;
        break;
    }
    }
}

// The block's G word is dropped after a thread or a compensation code, as in the run.
void after_block(block_fields& b) {
    // Other G words stay in the fields. This has to run after add_block, which still needs the
    // original word.
    if (b.g == 33 || b.g == 76 || b.g == 40 || b.g == 41 || b.g == 42) {
        b.g = no_motion;
    }
}

} // namespace

bool read_plot_job(platform& os, const std::string& job_name, plot_job& job) {
    auto run = std::make_unique<reading_context>(os);
    if (!read_job_named(os, job_name, run->host)) {
        return false;
    }
    std::int16_t tool = 0;
    for (const tool_path_entry& entry : run->host.entries) {
        plot_operation op;
        std::string header_name;
        make_file_name(entry.name, ".nc2", op.file);
        make_file_name(op.file, ".txt", header_name);
        op.description = entry.description;
        while (!op.description.empty() &&
               (op.description.back() == '\n' || op.description.back() == '\r')) {
            op.description.pop_back();
        }
        host_state& host = run->host;
        // Cleared before the header pass, so that afterwards it speaks for this entry's header and
        // not an earlier one.
        host.tool_record_seen = false;
        if (!header_first_pass(run->ctx, header_name, entry)) {
            return false;
        }
        point3 at = host.tool_point;
        if (host.tool_record_seen) {
            op.tool_changes.push_back(host.tool_point);
            tool = host.current_tool;
        }
        host.header = {};
        std::unique_ptr<byte_source> file = open_job_input(os, op.file, run->host.job_folder,
                                                           "infile", {host.job_file, entry.line});
        // Operations already read stay in job when this fails, so a caller should not draw it
        // after false.
        if (file == nullptr) {
            return false;
        }
        toolpath_reader reader(*file);
        block_fields fields;
        // Starting from the header's tool keeps a first block with the same tool from adding a
        // second change point.
        fields.t = tool;
        const block_settings settings{os, op.file, run->interpreter.toler_min};
        while (reader.read_block(fields, settings)) {
            add_block(fields, tool, at, op);
            after_block(fields);
            fields.m = 0;
        }
        job.operations.push_back(std::move(op));
    }
    return true;
}

} // namespace kelv
