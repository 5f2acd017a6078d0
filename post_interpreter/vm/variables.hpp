// The interpreter's 64 variables, the exchange area of host and program. The slots that the
// interpreter or the host give a meaning of their own are named here, once for the interpreter,
// the machine operations and the run driver; the other slots belong to the program.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelv {

inline constexpr std::size_t variable_count = 64;

enum class variable : std::uint8_t {
    cycle_time = 2,         // accumulated by moves; shown by the summary
    thread_w = 4,           // thread value W (code 76)
    feed = 6,               // the feed rate, or the block's F value for cycles
    motion = 7,             // motion code: 0 or 1 straight, 2 or 3 arc, the thread code
    thread_a = 8,           // thread value A (code 76)
    centre_i = 9,           // arc centre I; K for threads
    centre_j = 10,          // arc centre J; I for threads
    compensation_code = 11, // 40, 41 or 42
    last_number = 12,       // the last number written by `prt no`, as rounded
    misc_code = 13,         // miscellaneous code; 3.0 at the start of a file, 2.0 at its end
    sequence_number = 14,   // advanced by the N increment on `push_seq`
    backslash_mark = 15,    // 1.0 while a block with a backslash executes
    cycle_mark = 17,        // 3.0 for a cycle definition; the F value for thread code 76
    speed = 19,             // spindle speed
    parameter_index = 22,   // the parameter-table entry of `push_par` and `store_par`
    out_x = 24,             // X, Y, Z of the position being output
    out_y = 25,
    out_z = 26,
    tool = 27, // tool number; 3.0 for a cycle definition; 9999.0 after `extra` 0
    cycle_code = 28,
    cycle_r = 29, // cycle R, Z and P
    cycle_z = 30,
    cycle_p = 31,
    zero_at_load = 49, // 0.0 when the program is loaded
    one_at_load = 50,  // 1.0 when the program is loaded
};

// The variables: a named slot by its name, the program's own slots by their number.
struct variable_bank {
    std::array<double, variable_count> values{};

    double& operator[](variable slot) { return values[static_cast<std::size_t>(slot)]; }
    double operator[](variable slot) const { return values[static_cast<std::size_t>(slot)]; }
    double& operator[](std::size_t number) { return values[number]; }
    double operator[](std::size_t number) const { return values[number]; }
};

} // namespace kelv
