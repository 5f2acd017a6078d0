// kelv-check's G-code reader: the ISO dialect a three-axis mill post writes, read modally as a
// control reads it, into the motions it commands with the state each runs under.
#pragma once

#include "job/host_state.hpp"
#include "platform/platform.hpp"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelv {

// refused: a line the reader does not take, where it stands among the motions.
enum class nc_kind : std::uint8_t { rapid, feed, arc, hole, dwell, tool_change, refused };
enum class nc_plane : std::uint8_t { xy, xz, yz };
enum class spindle_turn : std::uint8_t { off, clockwise, counter_clockwise };
enum class nc_units : std::uint8_t { mm, inch };

// Where a G98 cycle returns to where the program leaves it open: the level the tool was at
// when the cycle started, or the higher of that level and the R plane.
enum class cycle_retract : std::uint8_t { start_level, higher_of_start_and_r };

// The control's modal state a motion runs under.
struct nc_state {
    double feed = 0.0;
    double speed = 0.0;
    spindle_turn spindle = spindle_turn::off;
    int tool = 0;            // in the spindle
    int length_register = 0; // H of G43; 0 without tool length compensation
    int compensation = 40;   // 40, 41 or 42
    nc_plane plane = nc_plane::xy;
    nc_units units = nc_units::mm;
};

// One drilled hole of a canned cycle.
struct nc_hole {
    int code = 81;
    double r = 0.0;       // the R plane
    double depth = 0.0;   // Z at the bottom
    double retract = 0.0; // the level it returns to
    double dwell = 0.0;   // seconds at the bottom (G82, G89)
    double peck = 0.0;    // Q of G83 and G73
};

struct nc_event {
    nc_kind kind = nc_kind::rapid;
    point3 start;
    point3 end;                // a hole: X, Y and the retract level it ends at
    point3 centre;             // arcs: the centre (the axis coordinate is that of the start)
    int rotation = 0;          // arcs: 1 counter-clockwise (G3), -1 clockwise (G2)
    double value = 0;          // dwell: seconds; tool change: the tool
    std::uint32_t refusal = 0; // refused: its entry in nc_program::errors
    nc_hole hole;
    nc_state state;
    std::uint32_t line = 0; // of the NC file, from 1
};

// Why the reader refuses a line.
struct nc_error {
    std::uint32_t line = 0; // of the NC file, from 1
    std::string what;
};

struct nc_program {
    std::deque<nc_event> events;
    std::vector<nc_error> errors; // in order, each with its refused event among the motions
    bool program_end = false;     // M2 or M30 reached
};

class nc_line_reader;

// Reads the NC text `text` line by line, as far as its user asks. A line with a word or a
// combination the reader does not know gives an error and a refused event, and its words are
// not taken; an arc whose end is off its circle and a cycle without a word it needs are
// refused but still made as written, so that the motion can be compared. Reading stops at the
// program's end (M2 or M30).
class nc_reader {
  public:
    nc_reader(std::string_view text, cycle_retract retract);
    ~nc_reader();
    nc_reader(const nc_reader&) = delete;
    nc_reader& operator=(const nc_reader&) = delete;

    // Reads on up to and including the next line that makes events, appending them to
    // `events`; false when nothing is left to read.
    bool read_more(std::deque<nc_event>& events);
    // The errors of the lines read so far, in order.
    const std::vector<nc_error>& errors() const;
    bool program_end() const;

  private:
    std::unique_ptr<nc_line_reader> lines;
};

// The whole program of the NC text `text`, read as nc_reader reads it.
nc_program read_nc_program(std::string_view text, cycle_retract retract);

// Reads the whole file `name` into `text`. False, after the report on the console ("Cannot
// open NAME" or "Cannot read NAME", word ncfile), when it cannot be opened or read.
bool read_whole_file(platform& os, const std::string& name, std::string& text);

// How far above the depth already drilled a G83 peck starts again: 0.01 inch.
double peck_clearance(nc_units units);

// The text of line `line` (from 1) of `text`, without its line end.
std::string_view nc_line_text(std::string_view text, std::uint32_t line,
                              std::vector<std::size_t>& line_starts);

} // namespace kelv
