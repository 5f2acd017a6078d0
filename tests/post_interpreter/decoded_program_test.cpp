/*
 * Checks the decoded steps in two ways. Some tests decode an image and compare entries of the
 * fused and single tables with expected steps, or with what the disassembler and the event lookup
 * read from the same bytes. The others go through expect_same_run: it builds one machine_run for
 * each loop, raises the same events with the same variables on each, and compares console, NC
 * output, end positions and machine state with those of run_event_from_bytes. State carries over
 * from event to event within a run, so an early difference can also show up in later events.
 */
#include "byte_loop_reference.hpp"
#include "memory_platform.hpp"
#include "test_support.hpp"
#include "tools/disassembler.hpp"
#include "vm/decoded_program.hpp"
#include "vm/interpreter.hpp"
#include "vm/opcode_table.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The operand text of a disassembled instruction ("get_local 10" -> "10").
std::string operand_text(const std::string& disassembly) {
    // Only the first blank separates, so a quoted text keeps the blanks inside it. An instruction
    // without an operand has no blank and gives an empty text.
    const std::size_t blank = disassembly.find(' ');
    return blank == std::string::npos ? "" : disassembly.substr(blank + 1);
}

// Each of the 256 codes is decoded 40 times, each time with other operand bytes. The seed is
// fixed, so a failure comes back on the next run.
TEST(DecodedProgram, EveryOpcodesOperandsAsTheDisassemblerReadsThem) {
    std::mt19937 random(18);
    for (int round = 0; round < 40; ++round) {
        for (int code = 0; code < 256; ++code) {
            kelv::program_image image{};
            for (std::uint8_t& byte : image) {
                // The bytes run from 32 to 125, without the quote and the backslash, which need an
                // escape in a listing. There is no zero byte either, so no text ends early and its
                // decoded length must equal its length byte.
                byte = static_cast<std::uint8_t>(random() % 94 + 32); // shown as they are
                byte = byte == '"' || byte == '\\' ? 'a' : byte;
            }
            // Far enough from the end that no operand can leave the image: the longest, a length
            // byte of 125 and its text, ends before offset 227. Steps of kind outside have their
            // own test.
            const std::size_t at = 100;
            image[at] = static_cast<std::uint8_t>(code);
            const kelv::decoded_step step = kelv::decode_instruction(image, at);
            const kelv::opcode_info& info = kelv::opcode_at(image[at]);
            const std::string operand = operand_text(kelv::disassemble_instruction(image, at));
            SCOPED_TRACE(kelv::disassemble_instruction(image, at));
            EXPECT_EQ(step.instructions, 1);
            // Only a text uses the second argument, the byte after the code, as its length.
            EXPECT_EQ(step.next, at + 1 + kelv::operand_size(info.form, image[at + 1]));
            if (step.kind == kelv::step_kind::other) {
                EXPECT_EQ(step.b, code); // what the interpreter runs it by
            }
            // Length bytes of 99 to 125 end up here. Such a step carries the refused length in a
            // for the error line and has no text to compare, so the rest is skipped.
            if (step.kind == kelv::step_kind::text_too_long) {
                EXPECT_EQ(info.form, kelv::operand_form::text);
                EXPECT_EQ(step.a, image[at + 1]);
                EXPECT_GT(step.a, kelv::text_capacity);
                continue;
            }
            switch (info.form) {
            case kelv::operand_form::none:
                // Loads and stores without operand bytes name a variable by the low six bits of
                // their code; those with a slot byte work on locals and are checked in the next
                // case.
                if (step.kind == kelv::step_kind::load || step.kind == kelv::step_kind::store) {
                    EXPECT_EQ(step.bank_a, kelv::value_bank::variable);
                    EXPECT_EQ(step.a, code % 64);
                }
                break;
            case kelv::operand_form::slot:
                EXPECT_EQ(step.bank_a, kelv::value_bank::local);
                EXPECT_EQ(std::to_string(step.a), operand);
                break;
            case kelv::operand_form::address:
                EXPECT_EQ(std::to_string(step.target), operand);
                break;
            case kelv::operand_form::short_int:
                EXPECT_EQ(std::to_string(static_cast<int>(step.number)), operand);
                // The step keeps the integer as a float, which holds every 16-bit value exactly,
                // so the cast back loses nothing.
                break;
            case kelv::operand_form::real: {
                // The disassembly is the shortest text that reads back as the same bits.
                const float shown = operand.starts_with("0x")
                                        ? std::bit_cast<float>(static_cast<std::uint32_t>(
                                              std::strtoul(operand.c_str(), nullptr, 16)))
                                        : std::strtof(operand.c_str(), nullptr);
                EXPECT_EQ(std::bit_cast<std::uint32_t>(step.number),
                          std::bit_cast<std::uint32_t>(shown));
                break;
            }
            case kelv::operand_form::text:
                std::string quoted = "\"";
                // For a text, target is the offset of its first character in the image and a is
                // the number of characters. The step refers to the image's bytes rather than
                // holding them.
                quoted.append(reinterpret_cast<const char*>(&image[step.target]), step.a);
                quoted += '"';
                EXPECT_EQ(quoted, operand);
                break;
            }
        }
    }
}

// Covers what goes wrong at the edges: operands cut off by the image's end, and lengths on either
// side of the limit of 98.
TEST(DecodedProgram, OperandsPastTheImageEndTheEventAndTooLongTextsAreSkipped) {
    kelv::program_image image{};
    // The two instructions overlap: the only operand byte left for int_short at 3070 is the
    // get_local code at 3071. Both get a step, because the tables have an entry for every offset,
    // whether or not an instruction is meant to start there.
    image[kelv::image_size - 2] = kelv::code_of(kelv::op::int_short); // one operand byte only
    image[kelv::image_size - 1] = kelv::code_of(kelv::op::get_local); // no operand byte
    image[kelv::image_size - 20] = kelv::code_of(kelv::op::chain_str);
    // The length byte is at 3053 and the text would start at 3054, which leaves 18 bytes up to the
    // end. The error line names 3054, since the length byte itself could be read.
    image[kelv::image_size - 19] = 19; // one byte more than the image holds
    image[10] = kelv::code_of(kelv::op::prt_string);
    image[11] = 99; // longer than any text the machine holds
    image[200] = kelv::code_of(kelv::op::prt_string);
    image[201] = 98; // the longest text; a zero byte ends it early
    image[202] = 'N';
    image[203] = ' ';
    image[204] = 'X';
    image[205] = 0;
    kelv::decoded_program steps{};
    kelv::decode_program(image, steps);
    struct expected_step {
        std::size_t offset;
        kelv::step_kind kind;
        int instructions;
        std::size_t next; // for `outside`, the offset its error line names
    };
    using kelv::step_kind;
    // For the two texts inside the image, next counts the full length byte: 12 + 99 = 111 for the
    // refused one and 202 + 98 = 300 for the one that a zero byte ends early. The entry at
    // image_size stands for running off the end; it counts no instruction because there is none to
    // run.
    const expected_step expected[] = {
        {kelv::image_size - 2, step_kind::outside, 1, kelv::image_size - 1},
        {kelv::image_size - 1, step_kind::outside, 1, kelv::image_size},
        {kelv::image_size - 20, step_kind::outside, 1, kelv::image_size - 18},
        {10, step_kind::text_too_long, 1, 12 + 99},
        {200, step_kind::print_text, 1, 202 + 98},
        {kelv::image_size, step_kind::outside, 0, kelv::image_size},
    };
    for (const expected_step& e : expected) {
        // Nothing here can be fused, so both tables must hold the same step.
        for (const auto* table : {&steps.fused, &steps.single}) {
            const kelv::decoded_step& step = (*table)[e.offset];
            EXPECT_EQ(step.kind, e.kind) << "offset " << e.offset;
            EXPECT_EQ(step.instructions, e.instructions) << "offset " << e.offset;
            EXPECT_EQ(step.next, e.next) << "offset " << e.offset;
        }
    }
    // N, blank and X: the zero byte at 205 ends the text, though next still lies 98 bytes after
    // its start.
    EXPECT_EQ(steps.fused[200].a, 3);
}

// What kelv runs at an offset: the step's kind, the instructions it stands for, the offset
// after them and, of a composed step, the offsets of its parts after the first.
struct expected_step {
    std::size_t offset;
    kelv::step_kind kind;
    int instructions;
    std::size_t next;
    // Offsets rather than counts; places that aren't used stay 0, so a step that isn't composed
    // expects all zeros.
    std::array<std::uint16_t, 3> parts{};
};

template <std::size_t count>
void expect_fused_steps(const kelv::decoded_program& steps,
                        const expected_step (&expected)[count]) {
    // The array's length is deduced from the argument, so a row can be added without changing a
    // count. The offset in each message tells which row failed.
    for (const expected_step& e : expected) {
        const kelv::decoded_step& step = steps.fused[e.offset];
        EXPECT_EQ(step.kind, e.kind) << "offset " << e.offset;
        EXPECT_EQ(step.instructions, e.instructions) << "offset " << e.offset;
        EXPECT_EQ(step.next, e.next) << "offset " << e.offset;
        EXPECT_EQ(step.parts, e.parts) << "offset " << e.offset;
    }
}

TEST(DecodedProgram, CommonSequencesFuseAndTheirMiddlesStayReachable) {
    // The numbers at the right are offsets. An instruction without operand takes one byte,
    // get_local two, int_short and if three, so the first four instructions start at 0, 1, 3 and 4
    // and the next one at 7.
    const kelv::program_image image = kelv_test::assemble_or_fail("start:\n"
                                                                  "    push_v24\n"     // 0
                                                                  "    get_local 10\n" // 1
                                                                  "    <>\n"           // 3
                                                                  "    if start\n"     // 4
                                                                  "    push_v25\n"     // 7
                                                                  "    get_local 11\n" // 8
                                                                  "    <>\n"           // 10
                                                                  "    +\n"            // 11
                                                                  "    get_local 36\n" // 12
                                                                  "    store_local 13\n"
                                                                  "    push_v24\n" // 16
                                                                  "    prt_no\n"
                                                                  "    push_seq\n" // 18
                                                                  "    prt_no\n"
                                                                  "    int_short -11103\n" // 20
                                                                  "    using\n"
                                                                  "    get_local 21\n" // 24
                                                                  "    if start\n"
                                                                  "    push_v26\n" // 29
                                                                  "    get_local 12\n"
                                                                  "    <>\n"
                                                                  "    done\n"
                                                                  "    event 1 start\n");
    kelv::decoded_program steps{};
    kelv::decode_program(image, steps);
    using kelv::step_kind;
    // The longest fitting sequence wins: load, load, not equal is a step of three at 29, where
    // done follows, but grows to four when an if (offset 0) or a sum (offset 7) comes next.
    const expected_step expected[] = {
        {0, step_kind::load_load_not_equal_if_false, 4, 7},
        {1, step_kind::load, 1, 3}, // a jump to the second instruction finds it alone
        {3, step_kind::not_equal, 1, 4},
        {7, step_kind::load_load_not_equal_add, 4, 12},
        {8, step_kind::load, 1, 10},
        {12, step_kind::load_store, 2, 16},
        {16, step_kind::load_print_number, 2, 18},
        {18, step_kind::sequence_print_number, 2, 20},
        {20, step_kind::number_using_format, 2, 24},
        {24, step_kind::load_if_false, 2, 29},
        {29, step_kind::load_load_not_equal, 3, 33},
        {33, step_kind::done, 1, 34},
    };
    expect_fused_steps(steps, expected);
    // The single steps fuse nothing: what a fused step falls back to and the traced loop runs.
    for (std::size_t offset = 0; offset <= kelv::image_size; ++offset) {
        EXPECT_TRUE(std::memcmp(&steps.single[offset], &steps.fused[offset],
                                sizeof(kelv::decoded_step)) == 0 ||
                    steps.fused[offset].instructions > 1)
            << "offset " << offset;
        // At most one, not exactly one, because the entry at image_size counts no instruction.
        EXPECT_LE(steps.single[offset].instructions, 1) << "offset " << offset;
    }
    EXPECT_EQ(steps.single[0].kind, step_kind::load);
    EXPECT_EQ(steps.single[0].next, 1);
    // A fused step carries the operands of all its parts: variable 24 in a, local 10 in b, and in
    // target the address of the if, which is start and so 0.
    EXPECT_EQ(steps.fused[0].a, 24);
    EXPECT_EQ(steps.fused[0].bank_a, kelv::value_bank::variable);
    EXPECT_EQ(steps.fused[0].b, 10);
    EXPECT_EQ(steps.fused[0].bank_b, kelv::value_bank::local);
    EXPECT_EQ(steps.fused[0].target, 0);
    EXPECT_EQ(steps.fused[12].a, 36);
    EXPECT_EQ(steps.fused[12].b, 13);
    EXPECT_EQ(steps.fused[20].number, -11103.0f);
    // The chains (what a run without a jump executes at most, which the loop counts its
    // instruction budget by): 22 instructions from offset 0 to `done`, fewer from later offsets,
    // the same from a fused step as from the instruction it starts with.
    const struct {
        std::size_t offset;
        int chain;
    } chains[] = {{0, 22}, {1, 21}, {3, 20}, {7, 18}, {24, 6}, {29, 4}, {33, 1}};
    for (const auto& c : chains) {
        EXPECT_EQ(steps.fused[c.offset].chain, c.chain) << "offset " << c.offset;
        EXPECT_EQ(steps.single[c.offset].chain, c.chain) << "offset " << c.offset;
    }
    for (std::size_t offset = 0; offset <= kelv::image_size; ++offset) {
        const kelv::decoded_step& step = steps.fused[offset];
        EXPECT_EQ(step.chain, steps.single[offset].chain) << "offset " << offset;
        // What is left of the chain once the step has run: at offset 0 it is 22 - 4 = 18, the
        // chain of offset 7, where the step ends.
        EXPECT_EQ(step.rest, step.chain - step.instructions) << "offset " << offset;
    }
    EXPECT_EQ(steps.fused[kelv::image_size].chain, 0); // the image's end runs nothing
}

// How a differential run runs its events.
enum class loop { bytes, steps, traced_steps };

// The instruction trace that notes every instruction, as the byte loop's reference notes them.
struct noting_trace final : kelv::interpreter_trace {
    // Switches on the flag for single instructions in the base class. The two event hooks stay
    // empty, because only the list of instructions is compared.
    noting_trace() { instructions = true; }
    void event_raised(const kelv::interpreter_state&, const kelv::interpreter_io&,
                      std::int16_t) override {}
    void event_ended(const kelv::interpreter_state&, const kelv::interpreter_io&,
                     std::int16_t) override {}
    void instruction(const kelv::interpreter_state&, const kelv::interpreter_io&, std::uint16_t pc,
                     std::size_t depth) override {
        executed.push_back({pc, depth});
    }
    std::vector<kelv_test::executed_instruction> executed;
};

// One interpreter over an in-memory console and NC file.
struct machine_run {
    // Declared first and so destroyed last, since the sink, the NC output, the console reader and
    // io are all set up on it.
    kelv_test::memory_platform os;
    std::unique_ptr<kelv::byte_sink> sink;
    kelv::nc_output nc;
    std::unique_ptr<kelv::text_reader> console_in;
    std::unique_ptr<kelv::interpreter_state> state = std::make_unique<kelv::interpreter_state>();
    std::unique_ptr<kelv::interpreter_io> io;
    noting_trace trace;
    loop how;
    std::vector<kelv::event_end> ends;                  // of every event raised
    std::vector<kelv_test::executed_instruction> noted; // by the reference

    machine_run(const kelv::program_image& image, loop how, std::uint32_t budget) : how(how) {
        int error = 0;
        sink = os.create_output("OUT.nc2", error);
        nc.attach(*sink);
        console_in = std::make_unique<kelv::text_reader>(os.console_input());
        io = std::make_unique<kelv::interpreter_io>(kelv::interpreter_io{os, nc, *console_in});
        // Points into this very object, so a machine_run must stay where it was built and not be
        // copied or moved. The plain loop and the byte loop run without a trace.
        io->trace = how == loop::traced_steps ? &trace : nullptr;
        kelv::reset_interpreter(*state);
        state->instruction_budget = budget;
        // The image must be in the state before prepare_image, which gets nothing but the state to
        // work on.
        state->image = image;
        kelv::prepare_image(*state);
    }

    // Raises the events a job raises, with the same variables on every run.
    void raise_events() {
        // Events 4, 5 and 18 come more than once, so they also run on the state their first run
        // left behind. The numbers 0, -1 and 1537 lie outside 1 to 1536 and show that both loops
        // treat numbers without an entry alike.
        const std::int16_t events[] = {1,  2,  19, 4, 4,  5,  20, 4, 18, 4,  18, 12,   10,  16,
                                       14, 15, 5,  7, 13, 25, 3,  0, 6,  30, -1, 1536, 1537};
        // A fixed seed of its own for every call, so each of the compared runs draws the same
        // numbers in the same order.
        std::mt19937 random(7);
        for (const std::int16_t k : events) {
            for (std::size_t v = 0; v < 32; ++v) {
                // Gives -125 to 125 in steps of an eighth: a draw of 1000 becomes 0 and 1001
                // becomes 0.125. Such values are exact in binary, so no rounding creeps in before
                // the program runs.
                state->variables[v] = static_cast<double>(random() % 2001) / 8.0 - 125.0;
            }
            ends.push_back(how == loop::bytes
                               ? kelv_test::run_event_from_bytes(*state, *io, k, &noted)
                               : kelv::run_event(*state, *io, k));
            // Set after the event, so the first one runs on the state as reset_interpreter left it
            // and the later ones as part of a started job.
            state->started = true;
        }
        // Must come before the comparison, which reads the output file through the platform and
        // not through nc.
        nc.close();
    }
};

// The decoded steps, plain and traced, must leave the same console, NC output and machine state
// as the reference loop over the bytes, and the traced loop must see the instructions it does.
void expect_same_run(const kelv::program_image& image, const std::string& name,
                     std::uint32_t budget = 10'000) {
    // The reference runs once and both decoded loops are compared with it, each on a machine of
    // its own, so neither sees what the other changed.
    machine_run bytes(image, loop::bytes, budget);
    bytes.raise_events();
    SCOPED_TRACE(name);
    for (const loop how : {loop::steps, loop::traced_steps}) {
        machine_run steps(image, how, budget);
        steps.raise_events();
        SCOPED_TRACE(how == loop::steps ? "plain" : "traced");
        EXPECT_EQ(steps.os.console, bytes.os.console);
        EXPECT_EQ(steps.os.files["OUT.nc2"], bytes.os.files["OUT.nc2"]);
        // An assertion that stops here, because the loop below indexes both lists with the same
        // number.
        ASSERT_EQ(steps.ends.size(), bytes.ends.size());
        for (std::size_t i = 0; i < bytes.ends.size(); ++i) {
            EXPECT_EQ(steps.ends[i].pc, bytes.ends[i].pc) << "event #" << i;
            EXPECT_EQ(steps.ends[i].depth, bytes.ends[i].depth) << "event #" << i;
        }
        if (how == loop::traced_steps) {
            // The lists are compared whole, address and depth of each instruction, but a failure
            // prints just the two counts; the lists can hold thousands of entries.
            EXPECT_TRUE(steps.trace.executed == bytes.noted)
                << steps.trace.executed.size() << " instructions traced, " << bytes.noted.size()
                << " run from the bytes";
        }
        const kelv::interpreter_state& a = *steps.state;
        const kelv::interpreter_state& b = *bytes.state;
        // Compared as bits: NaN in both is the same.
        const auto same = [](const auto& x, const auto& y) {
            // The single-precision table goes through the same function, as a float widens to
            // double without loss. Comparing bits also tells -0.0 from 0.0, which == would take as
            // equal.
            return std::equal(std::begin(x), std::end(x), std::begin(y), [](double p, double q) {
                return std::bit_cast<std::uint64_t>(p) == std::bit_cast<std::uint64_t>(q);
            });
        };
        // The whole array counts, cells above the depth included. A pop leaves its value in the
        // cell, and a pop from the empty stack reads cell 0, so a fused step must leave behind the
        // same values as its single instructions.
        EXPECT_TRUE(same(a.stack, b.stack));
        EXPECT_TRUE(same(a.variables.values, b.variables.values));
        EXPECT_TRUE(same(a.locals, b.locals));
        EXPECT_TRUE(same(a.value_array, b.value_array));
        EXPECT_TRUE(same(a.double_parameters, b.double_parameters));
        EXPECT_TRUE(same(a.single_parameters, b.single_parameters));
        // Only the first chain_length characters belong to the chain, so whatever lies after them
        // isn't compared.
        EXPECT_EQ(std::string_view(a.chain.data(), a.chain_length),
                  std::string_view(b.chain.data(), b.chain_length));
        EXPECT_EQ(a.format_code, b.format_code);
        EXPECT_EQ(a.n_increment, b.n_increment);
        EXPECT_EQ(a.arc_split_mode, b.arc_split_mode);
        EXPECT_EQ(a.event_20_suppressed, b.event_20_suppressed);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(a.toler_min),
                  std::bit_cast<std::uint64_t>(b.toler_min));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(a.rapid_feed),
                  std::bit_cast<std::uint64_t>(b.rapid_feed));
    }
}

TEST(DecodedProgram, RunsAsTheBytesDoOnTheImageCorpus) {
    int images = 0;
    for (const auto& entry : std::filesystem::directory_iterator(KELV_IMAGE_CORPUS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        kelv::program_image image{};
        // A shorter file is filled up with the zeros the image starts with, and a longer one is
        // cut at the image's size.
        std::copy_n(bytes.begin(), std::min(bytes.size(), image.size()), image.begin());
        expect_same_run(image, entry.path().filename().string());
        ++images;
    }
    // Keeps the test from passing when the directory is empty or holds just a few files.
    EXPECT_GT(images, 100);
}

// Covers steps made of fused steps, with the offset of every part, and then runs the same listing
// against the byte loop.
TEST(DecodedProgram, CommonSequencesOfFusedStepsComposeAndTheirPartsStayReachable) {
    const kelv::program_image image = kelv_test::assemble_or_fail("start:\n"
                                                                  "    push_v24\n"          // 0
                                                                  "    get_local 10\n"      // 1
                                                                  "    <>\n"                // 3
                                                                  "    if start\n"          // 4
                                                                  "    prt_string \" X\"\n" // 7
                                                                  "    push_v24\n"          // 11
                                                                  "    prt_no\n"            // 12
                                                                  "    push_v12\n"          // 13
                                                                  "    store_local 15\n"    // 14
                                                                  "    push_v24\n"          // 16
                                                                  "    store_local 10\n"    // 17
                                                                  "    prt_string \"N\"\n"  // 19
                                                                  "    zero\n"              // 22
                                                                  "    using\n"             // 23
                                                                  "    push_seq\n"          // 24
                                                                  "    prt_no\n"            // 25
                                                                  "    int_short -11103\n"  // 26
                                                                  "    using\n"             // 29
                                                                  "    push_v24\n"          // 30
                                                                  "    get_local 10\n"      // 31
                                                                  "    <>\n"                // 33
                                                                  "    push_v25\n"          // 34
                                                                  "    get_local 11\n"      // 35
                                                                  "    <>\n"                // 37
                                                                  "    +\n"                 // 38
                                                                  "    push_v26\n"          // 39
                                                                  "    get_local 12\n"      // 40
                                                                  "    <>\n"                // 42
                                                                  "    +\n"                 // 43
                                                                  "    if start\n"          // 44
                                                                  "    prt_string \"N\"\n"  // 47
                                                                  "    zero\n"              // 50
                                                                  "    using\n"             // 51
                                                                  "    push_seq\n"          // 52
                                                                  "    prt_no\n"            // 53
                                                                  "    prt_string \" Z\"\n" // 54
                                                                  "    push_v26\n"          // 58
                                                                  "    prt_no\n"            // 59
                                                                  "    push_v26\n"          // 60
                                                                  "    store_local 12\n"    // 61
                                                                  "    done\n"              // 63
                                                                  "    event 1 start\n");
    kelv::decoded_program steps{};
    kelv::decode_program(image, steps);
    using kelv::step_kind;
    // The first row is 4 instructions for the comparison with its if, and 7 for the word, the
    // number and the two copies, 11 in all. It names one part, offset 7, which is a composed step
    // itself with parts at 11 and 13. Each part keeps its own entry, so a jump to it finds a whole
    // step.
    const expected_step expected[] = {
        {0, step_kind::changed_word_number_copy_copy, 11, 19, {7, 0, 0}},
        {7, step_kind::word_number_copy_copy, 7, 19, {11, 13, 0}},
        {11, step_kind::load_print_number, 2, 13, {}}, // a part that is a fused step
        {13, step_kind::copy_copy, 4, 19, {16, 0, 0}},
        {16, step_kind::load_store, 2, 19, {}},
        {19, step_kind::line_number_format, 7, 30, {22, 24, 26}},
        {22, step_kind::number_using_format, 2, 24, {}},
        {30, step_kind::three_changed_if_false, 12, 47, {34, 39, 44}},
        {34, step_kind::load_load_not_equal_add, 4, 39, {}},
        {44, step_kind::if_false, 1, 47, {}},
        {47, step_kind::line_number, 5, 54, {50, 52, 0}},
        {54, step_kind::word_number_copy, 5, 63, {58, 60, 0}},
        {63, step_kind::done, 1, 64, {}},
    };
    expect_fused_steps(steps, expected);
    // A composed step keeps the operands of its first part.
    EXPECT_EQ(steps.fused[0].a, 24);
    EXPECT_EQ(steps.fused[0].b, 10);
    EXPECT_EQ(steps.fused[0].bank_b, kelv::value_bank::local);
    EXPECT_EQ(steps.fused[0].target, 0);
    // The text has two characters and starts at 9, after the code at 7 and the length byte at 8.
    EXPECT_EQ(steps.fused[7].a, 2);
    EXPECT_EQ(steps.fused[7].form, kelv::text_form::plain);
    EXPECT_EQ(steps.fused[7].target, 9);
    EXPECT_EQ(steps.fused[26].number, -11103.0f);
    expect_same_run(image, "composed steps");
}

TEST(DecodedProgram, RunsAsTheBytesDoWhereFusedStepsCannotRunAsOne) {
    std::string fill;
    // Pushes the numbers 0 to 58, so the sequences after it start with 59 values already on the
    // stack.
    for (int i = 0; i < 59; ++i) {
        fill += "    int_short " + std::to_string(i) + "\n";
    }
    // Strings together the sequences that fuse, with several jumps to skip at the end. The third
    // line copies a variable into local 3, which the fifth line tests, so the path taken depends
    // on the variables of the event.
    const std::string sequences =
        "    push_v24\n    get_local 10\n    <>\n    if skip\n"
        "    push_v25\n    get_local 11\n    <>\n    +\n"
        "    push_v1\n    store_local 3\n    push_v2\n    prt_no\n"
        "    push_seq\n    prt_no\n    zero\n    using\n"
        "    get_local 3\n    if skip\n"
        "    push_v26\n    get_local 12\n    <>\n"
        "    push_v4\n    get_local 10\n    <>\n    if skip\n"
        "    prt_string \" X\"\n    push_v4\n    prt_no\n"
        "    push_v5\n    store_local 15\n    push_v4\n    store_local 10\n"
        "    prt_string \"N\"\n    zero\n    using\n    push_seq\n"
        "    prt_no\n    int_short -11103\n    using\n"
        "    push_v4\n    get_local 10\n    <>\n    push_v5\n"
        "    get_local 11\n    <>\n    +\n    push_v6\n    get_local 12\n"
        "    <>\n    +\n    if skip\n"
        "    prt_string \" Y\"\n    push_v5\n    prt_no\n"
        "    push_v5\n    store_local 11\n"
        "skip:\n    nop0\n";
    const char* const programs[] = {
        // Near the stack's top, every fused step runs instruction by instruction.
        "start:\n{fill}{seq}{seq}{seq}    done\n    event 1 start\n    event 4 start\n",
        // From the empty stack: the sum pops what is not there.
        "start:\n{seq}    store_v0\n    store_v1\n    done\n    event 1 start\n",
        // A jump into the middle of a fused step, a return to a bad address and a jump
        // beyond the image.
        "start:\n    goto middle\n    push_v24\nmiddle:\n    get_local 10\n    <>\n    if far\n"
        "    int_short 30000\n    return\nfar:\n    goto 4000\n    event 1 start\n"
        "    event 4 far\n",
        // A loop: the budget ends inside fused steps at every offset of the loop.
        "start:\nloop:\n{seq}    goto loop\n    event 1 start\n",
        // The last instruction ends at the image's end (step `outside`).
        "start:\n    goto 3069\n    event 1 start\n",
    };
    for (const char* program : programs) {
        std::string listing = program;
        // Replaces each marker by its text; 6 is the length of the marker. The search ends because
        // the inserted text doesn't contain the marker again.
        for (std::size_t at; (at = listing.find("{fill}")) != std::string::npos;) {
            listing.replace(at, 6, fill);
        }
        for (std::size_t at, n = 0; (at = listing.find("{seq}")) != std::string::npos; ++n) {
            std::string numbered = sequences;
            // Each copy of the sequences gets its own label, s0, s1 and so on, because the
            // assembler refuses a label that is defined twice. All uses in the copy are renamed
            // together, so its jumps stay within it.
            for (std::size_t label; (label = numbered.find("skip")) != std::string::npos;) {
                numbered.replace(label, 4, std::string(1, 's').append(std::to_string(n)));
            }
            listing.replace(at, 5, numbered);
        }
        kelv::program_image image = kelv_test::assemble_or_fail(listing);
        if (listing.find("goto 3069") != std::string::npos) {
            // Byte 3069 is also the low byte of event 2's entry, so this moves the start of event
            // 2 as well. Both loops read the same image, so the comparison still holds.
            image[3069] = kelv::code_of(kelv::op::push_sequence); // then event 1's entry: nops
        }
        // The first budget leaves room for a program to end by itself. The others lie close
        // together, so that a long run is cut at neighbouring instructions, some of them inside a
        // fused step.
        std::vector<std::uint32_t> budgets{10'000u, 1'001u, 1'002u, 1'003u, 997u};
        if (listing.find("goto loop") != std::string::npos) {
            // The loop is 59 instructions: the budget ends after each of them.
            for (std::uint32_t budget = 1'100; budget < 1'160; ++budget) {
                budgets.push_back(budget);
            }
        }
        for (const std::uint32_t budget : budgets) {
            // The listing and the budget go into the name, so a failure shows everything needed to
            // repeat that run.
            expect_same_run(image, listing + " budget " + std::to_string(budget), budget);
        }
    }
}

// The event entries decoded with the steps are those the image gives, accepted or not, for
// every event number: random bytes make entries of every kind (high bytes above 12 rejected).
TEST(DecodedProgram, EventEntriesAreThoseOfTheImage) {
    std::mt19937 random(11);
    kelv::program_image image{};
    for (std::uint8_t& byte : image) {
        // Half of the bytes are drawn from 0 to 12 and the other half from the full range. A high
        // byte is then 12 or less in a little over half of the entries, which gives plenty of both
        // kinds.
        byte = static_cast<std::uint8_t>(random() % 2 == 0 ? random() % 13 : random());
    }
    kelv::decoded_program steps{};
    kelv::decode_program(image, steps);
    int accepted = 0;
    // Each entry takes two bytes, so the image has room for 3072 / 2 = 1536 events. The decoded
    // table is indexed by the event number itself, not by the number less one.
    for (int k = 1; k <= static_cast<int>(kelv::image_size / 2); ++k) {
        const kelv::event_entry entry = kelv::lookup_event(image, k);
        const kelv::event_entry& decoded = steps.events[static_cast<std::size_t>(k)];
        EXPECT_EQ(decoded.accepted, entry.accepted) << "event " << k;
        EXPECT_EQ(decoded.address, entry.address) << "event " << k;
        accepted += entry.accepted ? 1 : 0;
    }
    // The two limits are wide on purpose: they only make sure that accepted and rejected entries
    // both occurred, without which the comparison above would prove little.
    EXPECT_GT(accepted, 100);
    EXPECT_LT(accepted, 1500);
}

TEST(DecodedProgram, TextsAreTakenByWhatTheBracketRuleDoesToThem) {
    struct text_case {
        const char* listing_text;
        kelv::text_form form;
    };
    // One closing bracket at the very end makes a plain line end. A second one, one inside the
    // text, an opening bracket or a line feed byte makes the text bracketed, and the empty text is
    // plain.
    const text_case cases[] = {
        {"\" X\"", kelv::text_form::plain},
        {"\"]\"", kelv::text_form::plain_line_end},
        {"\" G90 G21]\"", kelv::text_form::plain_line_end},
        {"\"]]\"", kelv::text_form::bracketed},
        {"\"a]b\"", kelv::text_form::bracketed},
        {"\"[x\"", kelv::text_form::bracketed},
        {"\"a\\x0Ab\"", kelv::text_form::bracketed},
        {"\"\"", kelv::text_form::plain},
    };
    std::string listing = "start:\n";
    for (const text_case& c : cases) {
        // The quotes are part of the case's text, and the doubled backslash reaches the assembler
        // as one, so the assembler turns \x0A into a single byte.
        listing += std::string("    prt_string ") + c.listing_text + "\n";
    }
    listing += "    done\n    event 1 start\n    event 2 start\n";
    const kelv::program_image image = kelv_test::assemble_or_fail(listing);
    kelv::decoded_program steps{};
    kelv::decode_program(image, steps);
    std::size_t pc = 0;
    for (const text_case& c : cases) {
        // Stops at the first wrong kind, because pc is moved along by next and would go astray
        // after a bad step. The first text takes a code, a length byte and two characters, so the
        // second is found at 4.
        ASSERT_EQ(steps.fused[pc].kind, kelv::step_kind::print_text) << c.listing_text;
        EXPECT_EQ(steps.fused[pc].form, c.form) << c.listing_text;
        pc = steps.fused[pc].next;
    }
    expect_same_run(image, "texts");
}

} // namespace
