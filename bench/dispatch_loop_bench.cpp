// The interpreter's dispatch loop: run_event over an assembled program whose event loops
// over arithmetic, a call and NC text with numbers, writing to a sink that drops the bytes.
#include "platform/text_reader.hpp"
#include "tools/assembler.hpp"
#include "vm/interpreter.hpp"
#include "vm/nc_output.hpp"

#include "quiet_platform.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

// Event 2 runs the loop 1000 times: a counter, arithmetic on two variables, a call, and a
// block of NC text with three numbers (about 37,000 instructions, within one event's budget).
constexpr const char* listing = R"(
loop:
    int_short 0
    store_v40
again:
    push_v40
    real 0.125
    *
    store_v41
    push_v41
    push_v41
    *
    real 2
    /
    store_v42
    call block
    push_v40
    int_short 1
    +
    store_v40
    push_v40
    int_short 1000
    <
    if out
    goto again
out:
    done

block:
    prt_string "N"
    int_short 0
    using
    push_seq
    prt_no
    prt_string " X"
    int_short -11134
    using
    push_v41
    prt_no
    prt_string " Y"
    push_v42
    prt_no
    prt_string "]"
    return

    event 2 loop
)";

constexpr std::int64_t iterations_per_event = 1000;

class null_sink final : public kelv::byte_sink {
  public:
    bool write(const std::uint8_t*, std::size_t size) override {
        written += size;
        return true;
    }
    bool close() override { return true; }
    std::size_t written = 0;
};

void run_loop_event(benchmark::State& bench) {
    auto state = std::make_unique<kelv::interpreter_state>();
    kelv::reset_interpreter(*state);
    std::string message;
    if (!kelv::assemble(listing, state->image, message)) {
        bench.SkipWithError(message.c_str());
        return;
    }
    kelv::prepare_image(*state);
    state->started = true; // texts go to the NC output, as after event 1
    bench::quiet_platform os;
    null_sink sink;
    kelv::nc_output nc(sink);
    kelv::text_reader console_in(os.console_input());
    kelv::interpreter_io io{os, nc, console_in};
    for (auto _ : bench) {
        kelv::run_event(*state, io, 2);
    }
    nc.close();
    if (os.console != 0) {
        bench.SkipWithError("the program reported an error");
        return;
    }
    bench.SetItemsProcessed(bench.iterations() * iterations_per_event);
    bench.SetBytesProcessed(static_cast<std::int64_t>(sink.written));
}
BENCHMARK(run_loop_event)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
