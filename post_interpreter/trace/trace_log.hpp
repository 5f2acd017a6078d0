// The trace of a run written by kelv-trace: every event with its number, name and place in the
// job, the NC lines it wrote, the variables it read and the console and error lines of the run;
// with instructions, every instruction executed with its disassembly and the stack.
#pragma once

#include "job/run_driver.hpp"
#include "platform/platform.hpp"
#include "vm/nc_output.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelv {

// The name of event k in the trace ("position" for 4).
std::string_view event_name(std::int16_t k);

class trace_log final : public run_trace {
  public:
    // The trace goes to `out`'s console.
    trace_log(platform& out, bool with_instructions);

    void event_raised(const interpreter_state& state, const interpreter_io& io,
                      std::int16_t k) override;
    void event_ended(const interpreter_state& state, const interpreter_io& io,
                     std::int16_t k) override;
    void instruction(const interpreter_state& state, const interpreter_io& io, std::uint16_t pc,
                     std::size_t depth) override;
    void place(std::string_view tool_path_file, long block) override;

    // What the run writes to the console; its lines go into the trace, tagged with the place.
    void console_text(std::string_view text);
    // A system error report of the run.
    void error_report(std::string_view word, int error);
    // Bytes the NC output flushed to its file.
    void nc_written(std::string_view bytes);
    // The end of the run: the NC and console lines not shown yet.
    void finish();

  private:
    struct variable_read {
        std::size_t slot;
        double value;
    };

    void write(std::string_view text);
    void show_nc_lines(bool partial_too);
    void show_console_lines(bool partial_too);
    std::string place_tag() const;

    platform& out;
    bool show_instructions;
    const nc_output* nc = nullptr; // learned from the first event
    std::string nc_bytes;          // everything flushed to the NC file
    std::size_t nc_shown = 0;      // bytes of NC output shown so far (flushed and pending)
    std::string console_line;      // console text since its last line end
    std::string place_file;
    long place_block = 0;
    bool run_started = false;
    bool run_ended = false;
    std::vector<variable_read> reads;
};

} // namespace kelv
