// The reference of the decoded-step loop: kelv's interpreter as it ran before its program was
// decoded, one instruction at a time from the image's bytes. Its fetching, dispatch and
// instructions are its own; the out-of-line work of the instructions is the interpreter's.
#include "byte_loop_reference.hpp"

#include "vm/instruction_work.hpp"
#include "vm/opcode_table.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace kelv_test {
namespace {

using namespace kelv;

// One running event.
struct machine {
    interpreter_state& s;
    interpreter_io& io;
    std::uint16_t pc = 0;
    // The number of stack cells in use, and so the index of the cell the next push fills. It
    // starts at 0 for each event, while the cells themselves keep what earlier events left in
    // them.
    std::size_t depth = 0;
    bool stop = false;
    bool dotool_notice = false;
    std::uint32_t jumps_left = event_jump_budget;
    // A view into the image, not a copy. The next fetch_text replaces it, so an instruction uses
    // it at once.
    std::string_view text{};   // the text operand just read
    bool text_special = false; // it holds "|" or "_"

    // Reports only: it leaves stop alone, so an event goes on after a stack, power or text length
    // error. A caller that must end the event sets stop itself, as fetch does.
    void error(int code, int number, std::string_view word) {
        report_event_error(s, io.os, code, number, word);
    }

    // On a full stack the value is dropped and the depth stays at stack_capacity, so the
    // instruction that follows still finds a valid stack.
    void push(double value) {
        if (depth >= stack_capacity) {
            error(error_code::stack, pc, "push");
            return;
        }
        s.stack[depth++] = value;
    }

    // A popped cell keeps its value. On an empty stack the depth stays 0 and the result is
    // whatever cell 0 last held: after pushing 5 and popping it, a second pop reports the error
    // and gives 5 again.
    double pop() {
        if (depth == 0) {
            error(error_code::stack, pc, "pop");
            return s.stack[0];
        }
        return s.stack[--depth];
    }

    // The next `size` bytes of the image at the program counter, or null (with the error line
    // and the event stopped) when they run past the image.
    const std::uint8_t* fetch(std::size_t size) {
        // The sum is computed wider than 16 bits, so it can't wrap. An operand that ends exactly
        // at the image's end is accepted. On failure pc stays at the operand's first byte, which
        // is the offset the error line names.
        if (pc + size > image_size) {
            error(error_code::outside_image, pc, "image");
            stop = true;
            return nullptr;
        }
        const std::uint8_t* at = s.image.data() + pc;
        pc = static_cast<std::uint16_t>(pc + size);
        return at;
    }

    // The operand of instruction `code` (its size from the opcode table), or null.
    template <op code> const std::uint8_t* fetch_operand() {
        // A text has no fixed size, as its length byte decides how far pc must move, so the
        // compiler refuses text instructions here.
        static_assert(opcode_at(code_of(code)).form != operand_form::text, "use fetch_text");
        return fetch(fixed_operand_size(code));
    }

    // Reads a text operand: its bytes up to a zero byte, in place in the image. False when the
    // instruction is to be skipped.
    bool fetch_text() {
        const std::uint8_t* length_byte = fetch(fixed_operand_size(operand_form::text));
        if (length_byte == nullptr) {
            return false;
        }
        // The whole length is fetched before it is compared with text_capacity. A text that is too
        // long but lies inside the image is therefore skipped with pc already after it, while one
        // that runs past the image ends the event.
        const std::size_t length = *length_byte;
        const std::uint8_t* bytes = fetch(length);
        if (bytes == nullptr) {
            return false;
        }
        if (length > text_capacity) {
            error(error_code::text_length, static_cast<int>(length), "text");
            return false;
        }
        // One pass: find the end, noting the characters `prt string` treats apart.
        std::size_t n = 0;
        bool special = false;
        // A zero byte shortens the text but not the way pc has gone: with length 4 and the bytes
        // A, B, 0, C the text is AB, and the next instruction still starts after C.
        for (; n < length && bytes[n] != 0; ++n) {
            special = special || bytes[n] == '|' || bytes[n] == '_';
        }
        text = {reinterpret_cast<const char*>(bytes), n};
        text_special = special;
        return true;
    }

    // Every jump, call and return counts against the event's budget, so that a program
    // caught in a loop ends its event with the error line instead of hanging the run.
    void jump(std::uint16_t target) {
        // The target isn't checked here; run finds a pc beyond the image before it reads the next
        // instruction. Setting pc first also makes the endless loop line name the target. The jump
        // that uses up the budget is still taken, then the event ends.
        pc = target;
        if (--jumps_left == 0) {
            // Always shown: it tells why the event ended.
            report_interpreter_error(s, io.os, error_code::endless_loop, pc, "loop");
            stop = true;
        }
    }

    // Anything closer to zero than toler_min counts as false, and the program can change that
    // limit itself. NaN fails the comparison and so doesn't jump. Only a jump that is taken costs
    // jump budget.
    void jump_if_false(std::uint16_t target) {
        if (std::fabs(pop()) < s.toler_min) {
            jump(target);
        }
    }

    // Pops a, pops b, pushes the result of `op(b, a)`.
    template <typename operation> void binary(operation op) {
        // The right-hand operand was pushed last and comes off first: pushing 5, then 3, then
        // subtracting gives a = 3, b = 5 and the result 2.
        const double a = pop();
        const double b = pop();
        push(op(b, a));
    }

    void store_parameter();
    void execute(std::uint8_t code);
    kelv::event_end run(std::vector<executed_instruction>* executed);
};

void machine::execute(std::uint8_t code) {
    // The codes from first_push_variable up carry their variable number in the code itself. The
    // two parameter instructions are picked out before the range tests, which would otherwise
    // treat them as plain variables.
    if (code >= first_push_variable) {
        if (code == code_of(op::push_parameter)) {
            push(parameter_value(s, io.os));
        } else if (code == code_of(op::store_parameter)) {
            store_parameter();
        } else if (code < first_store_variable) {
            // The step is added before the push, so the program sees the new number: with 100
            // stored and an increment of 10 it gets 110, and 110 stays stored.
            if (code == code_of(op::push_sequence)) {
                s.variables[variable::sequence_number] += s.n_increment;
            }
            push(s.variables[code - first_push_variable]);
        } else {
            s.variables[code - first_store_variable] = pop();
        }
        return;
    }
    const std::uint8_t* operand = nullptr;
    switch (static_cast<op>(code)) {
    case op::done:
        stop = true;
        break;
    case op::real:
        // A null operand means fetch has already reported the error and set stop, so the
        // instruction does nothing more. The other instructions with an operand follow the same
        // pattern.
        if ((operand = fetch_operand<op::real>()) != nullptr) {
            push(read_f32_le(operand));
        }
        break;
    case op::zero:
        push(0.0);
        break;
    case op::go_to:
        if ((operand = fetch_operand<op::go_to>()) != nullptr) {
            jump(read_u16_le(operand));
        }
        break;
    case op::call:
        if ((operand = fetch_operand<op::call>()) != nullptr) {
            // pc already stands after the operand, so it is the return address: a call at 300
            // pushes 303. It shares the stack with the program's numbers, and ret takes whatever
            // is on top as the address.
            push(pc);
            jump(read_u16_le(operand));
        }
        break;
    case op::prt_string:
        if (fetch_text()) {
            if (text_special) {
                print_special_string(s, io, text);
            } else {
                write_text(s, io, text);
            }
        }
        break;
    case op::tlib:
        if (fetch_text()) {
            // The text is read just to move pc past it; its characters don't reach the console.
            io.os.console_write("    strcpy(tlibn,response);\n");
        }
        break;
    case op::error:
        if (fetch_text()) {
            error(error_code::program, pc, text);
        }
        break;
    case op::diag_str:
    case op::crt_str:
        if (fetch_text()) {
            console_bracketed(io.os, text);
        }
        break;
    case op::negate:
        push(-pop());
        break;
    case op::abs:
        push(std::fabs(pop()));
        break;
    case op::ret:
        // An empty stack means there is no caller left, so ret ends the event without an error
        // line.
        if (depth == 0) {
            stop = true;
        } else {
            jump(static_cast<std::uint16_t>(truncate_to_short(pop())));
        }
        break;
    case op::get:
        push(read_console_number(s, io, pc));
        break;
    case op::device:
    case op::toler_max:
    case op::css_min:
    case op::css_max:
    case op::rtol:
    case op::scale_na:
        // These settings have no effect here, but their value must still leave the stack, or later
        // instructions would find it there.
        pop();
        break;
    case op::toler_min:
        s.toler_min = pop();
        break;
    case op::rap_feed:
        s.rapid_feed = pop();
        break;
    case op::if_false:
        if ((operand = fetch_operand<op::if_false>()) != nullptr) {
            jump_if_false(read_u16_le(operand));
        }
        break;
    case op::prt_no:
        write_number(s, io, pop(), pc);
        break;
    case op::ltrl:
        write_literal(io.nc, pop());
        break;
    case op::ninc:
        s.n_increment = truncate_to_short(pop());
        break;
    case op::misc_params: {
        // 4, 5 and 6 select arc split modes 1, 2 and 3, and 9 goes back to mode 0. Zero sets the
        // event 20 flag, which nothing here clears, and other numbers change nothing.
        const int n = truncate_to_short(pop());
        if (n == 0) {
            s.event_20_suppressed = true;
        } else if (n >= 4 && n <= 6) {
            s.arc_split_mode = n - 3;
        } else if (n == 9) {
            s.arc_split_mode = 0;
        }
        break;
    }
    case op::using_format:
        s.format_code = truncate_to_short(pop());
        // The selected format is derived from the code, so the two are set together.
        s.format = select_number_format(s.format_code);
        break;
    case op::gtool:
        io.os.console_write("    dotlib(FALSE,(SHORT)dopop());\n");
        break;
    case op::ptool:
        io.os.console_write("    dotlib(TRUE,(SHORT)dopop());\n");
        break;
    case op::add:
        binary([](double b, double a) { return b + a; });
        break;
    case op::subtract:
        binary([](double b, double a) { return b - a; });
        break;
    case op::multiply:
        binary([](double b, double a) { return b * a; });
        break;
    case op::divide: { // the divisor is popped first; an exact zero gives the dividend plus 1e21
        const double a = pop();
        const double b = pop();
        push(a == 0.0 ? b + 1e21 : b / a);
        break;
    }
    case op::power: {
        // The exponent is on top, the base below it: 2, then 3 gives exp(3 * log 2), about 8. Both
        // are popped before the base is tested, so a base that is zero, negative or NaN still
        // leaves one result, 0.0.
        const double a = pop();
        const double b = pop();
        if (b <= 0.0 || std::isnan(b)) {
            error(error_code::power_base, pc, "power");
            push(0.0);
        } else {
            push(std::exp(a * std::log(b)));
        }
        break;
    }
    case op::not_equal:
        // This is the opposite of equal for ordinary numbers, but with NaN both comparisons fail
        // and both instructions give 0.0.
        binary(
            [](double b, double a) { return std::fabs(a - b) >= equality_tolerance ? 1.0 : 0.0; });
        break;
    case op::greater:
        binary([](double b, double a) { return b > a ? 1.0 : 0.0; });
        break;
    case op::less:
        binary([](double b, double a) { return b < a ? 1.0 : 0.0; });
        break;
    case op::greater_equal:
        binary([](double b, double a) { return b >= a ? 1.0 : 0.0; });
        break;
    case op::less_equal:
        binary([](double b, double a) { return b <= a ? 1.0 : 0.0; });
        break;
    case op::equal:
        binary(
            [](double b, double a) { return std::fabs(a - b) < equality_tolerance ? 1.0 : 0.0; });
        break;
    case op::tan:
        // The program works in degrees: multiplying by the constant gives the radians the library
        // needs, and atn divides by it to come back.
        push(std::tan(pop() * degrees));
        break;
    case op::sin:
        push(std::sin(pop() * degrees));
        break;
    case op::cos:
        push(std::cos(pop() * degrees));
        break;
    case op::atn:
        push(std::atan(pop()) / degrees);
        break;
    case op::truncate:
        push(std::trunc(pop()));
        break;
    case op::diag_no:
    case op::crt_no:
        console_integer(io.os, pop());
        break;
    case op::int_short:
        if ((operand = fetch_operand<op::int_short>()) != nullptr) {
            push(read_i16_le(operand));
        }
        break;
    case op::extra:
        if (truncate_to_short(pop()) == 0) {
            s.variables[variable::tool] = 9999.0;
        }
        break;
    case op::get_local:
        if ((operand = fetch_operand<op::get_local>()) != nullptr) {
            push(s.locals[*operand]);
        }
        break;
    case op::store_local:
        if ((operand = fetch_operand<op::store_local>()) != nullptr) {
            // The slot is fetched before the pop, so a store cut off by the image's end leaves its
            // value on the stack.
            s.locals[*operand] = pop();
        }
        break;
    case op::chain_str:
        if (fetch_text()) {
            append_chain(s, io.os, text);
        }
        break;
    case op::chain_no:
        chain_number(s, io.os, pop());
        break;
    case op::config:
        io.os.console_write("Warning - config asked for - not supported!!\n");
        break;
    case op::push_array: {
        const int index = array_index(s, io.os, pop());
        // A refused index is negative and gives 0.0, so the instruction still leaves exactly one
        // value.
        push(index < 0 ? 0.0 : s.value_array[static_cast<std::size_t>(index)]);
        break;
    }
    case op::pop_array: {
        // The value lies on top and the index below it. Both come off even when the index is
        // refused, so the depth doesn't depend on the index.
        const double value = pop();
        const int index = array_index(s, io.os, pop());
        if (index >= 0) {
            s.value_array[static_cast<std::size_t>(index)] = value;
        }
        break;
    }
    default: // codes without an effect (draw, stop, notchg and the unnamed codes)
        break;
    }
}

// A store into the parameter table, at the entry named by the parameter index variable.
void machine::store_parameter() {
    const int v = parameter_index(s, io.os);
    if (v < 0) {
        // Without a valid entry the value is still popped, so the stack stays level.
        pop();
    } else if (v < static_cast<int>(double_parameter_count)) {
        s.double_parameters[static_cast<std::size_t>(v)] = pop();
    } else if (v == dotool_parameter) {
        store_dotool(s, io.os);
        dotool_notice = true;
    } else {
        parameter_cell(s, v) = static_cast<float>(pop());
    }
}

// The loop over the image's bytes, noting every instruction before it runs.
kelv::event_end machine::run(std::vector<executed_instruction>* executed) {
    std::uint32_t steps_left = s.instruction_budget;
    while (!stop) {
        // A jump can set pc to anything up to 65535, so this test must come before the image is
        // read. It also comes before the budget test, so running off the image is reported as such
        // even with no steps left.
        if (pc >= image_size) {
            error(error_code::outside_image, pc, "image");
            break;
        }
        // A budget of N lets N instructions run; the report comes when one more is about to start.
        if (steps_left-- == 0) {
            report_interpreter_error(s, io.os, error_code::instruction_budget, pc, "steps");
            break;
        }
        // Noted after both tests, so the list holds only instructions that really run.
        if (executed != nullptr) {
            executed->push_back({pc, depth});
        }
        const std::uint8_t code = s.image[pc];
        pc = static_cast<std::uint16_t>(pc + 1);
        execute(code);
    }
    // Written once after the loop, however many stores set the flag, and also when an error ended
    // the event.
    if (dotool_notice) {
        io.os.console_write("dotool(100,toolwas);\n");
    }
    return {pc, depth};
}

} // namespace

kelv::event_end run_event_from_bytes(kelv::interpreter_state& state, kelv::interpreter_io& io,
                                     std::int16_t k, std::vector<executed_instruction>* executed) {
    const std::optional<std::uint16_t> start = start_event(state, io.os, k);
    // Without a start address nothing runs, finish_event isn't called and the caller gets a
    // default event_end.
    if (!start) {
        return {};
    }
    // The values fill the first three fields in their declared order. A new machine for each event
    // gives an empty stack and a full jump budget, while the state carries on.
    machine m{state, io, *start};
    const kelv::event_end end = m.run(executed);
    finish_event(state, io.os, k);
    return end;
}

} // namespace kelv_test
