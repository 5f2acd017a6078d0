#include "vm/interpreter.hpp"

#include "vm/instruction_work.hpp"
#include "vm/opcode_table.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace kelv {

// Out of line and cold: the dispatch loop that calls it is laid out for the instructions.
[[gnu::noinline, gnu::cold]] void report_interpreter_error(const interpreter_state& state,
                                                           platform& os, int code, int number,
                                                           std::string_view word) {
    // "in doerror(%d, %d, %s)\n", put together by hand: a faulty program can report millions.
    std::array<char, 64 + text_capacity> line{};
    std::size_t length = 0;
    const auto put = [&](std::string_view piece) {
        const std::size_t n = std::min(piece.size(), line.size() - length);
        std::memcpy(line.data() + length, piece.data(), n);
        length += n;
    };
    const auto put_number = [&](int value) {
        std::array<char, 16> digits{};
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
        put({digits.data(), static_cast<std::size_t>(end - digits.data())});
    };
    put("in doerror(");
    put_number(code);
    put(", ");
    put_number(number);
    put(", ");
    put(word);
    put(")\n");
    os.console_write({line.data(), length});
    const input_place place{state.place_file,
                            state.place_line != nullptr ? state.place_line->line() : 0};
    report_diagnostic(os, diagnostic_kind::error, place, {line.data(), length - 1}); // no "\n"
}

void report_event_error(interpreter_state& state, platform& os, int code, int number,
                        std::string_view word) {
    if (++state.event_errors <= event_error_line_limit) {
        report_interpreter_error(state, os, code, number, word);
    }
}

std::int16_t truncate_to_short(double value) {
    if (value > -32769.0 && value < 32768.0) {
        return static_cast<std::int16_t>(value); // the common case: already in range
    }
    if (!std::isfinite(value)) {
        return 0;
    }
    const double wrapped = std::fmod(std::trunc(value), 65536.0); // exact for every double
    const auto bits = static_cast<std::uint16_t>(static_cast<std::int32_t>(wrapped) & 0xFFFF);
    return static_cast<std::int16_t>(bits);
}

void prepare_image(interpreter_state& state) {
    decode_program(state.image, state.steps);
    state.steps_current = true;
    state.loaded = true;
}

void reset_interpreter(interpreter_state& state) {
    state = interpreter_state{};
    state.variables[variable::zero_at_load] = 0.0;
    state.variables[variable::one_at_load] = 1.0;
    state.double_parameters[26] = 999.0;
}

namespace {

// Two numbers as `=` and `<>` compare them: equal when closer than the equality tolerance.
double equal_value(double b, double a) {
    return std::fabs(a - b) < equality_tolerance ? 1.0 : 0.0;
}
double not_equal_value(double b, double a) {
    return std::fabs(a - b) >= equality_tolerance ? 1.0 : 0.0;
}

// The registers of the running event: its program counter and stack depth live here, and only
// here, while it runs. The loop keeps its machine in registers; an instruction run out of line
// takes the machine by value and hands back what it changed. The program counter is the offset
// after the instruction being run, as its error lines name it.
struct machine {
    interpreter_state* s;
    platform* os;
    std::uint16_t pc = 0;
    std::size_t depth = 0;
    bool dotool_notice = false; // a store to the dotool entry: a notice when the event ends

    void error(int code, int number, std::string_view word) {
        report_event_error(*s, *os, code, number, word);
    }

    void push(double value) {
        if (depth >= stack_capacity) {
            error(error_code::stack, pc, "push");
            return;
        }
        s->stack[depth++] = value;
    }

    double pop() {
        if (depth == 0) {
            error(error_code::stack, pc, "pop");
            return s->stack[0];
        }
        return s->stack[--depth];
    }

    // Pops a, pops b, pushes the result of `op(b, a)`.
    template <typename operation> void binary(operation op) {
        const double a = pop();
        const double b = pop();
        push(op(b, a));
    }

    void store_parameter();
};

// A store into the parameter table, at the entry named by the parameter index variable.
void machine::store_parameter() {
    const int v = parameter_index(*s, *os);
    if (v < 0) {
        pop();
    } else if (v < static_cast<int>(double_parameter_count)) {
        s->double_parameters[static_cast<std::size_t>(v)] = pop();
    } else if (v == dotool_parameter) {
        store_dotool(*s, *os);
        dotool_notice = true;
    } else {
        parameter_cell(*s, v) = static_cast<float>(pop());
    }
}

// The instructions without a step of their own (step `other`, the opcode in `b`): the rarely
// used ones, out of line so that the loop's registers stay in registers.
[[gnu::noinline]] machine run_other(machine m, interpreter_io& io, const decoded_step& e) {
    interpreter_state& s = *m.s;
    // The text operand, of the instructions that have one.
    const std::string_view text(reinterpret_cast<const char*>(s.image.data() + e.target), e.a);
    switch (static_cast<op>(e.b)) {
    case op::tlib:
        io.os.console_write("    strcpy(tlibn,response);\n");
        break;
    case op::error:
        m.error(error_code::program, m.pc, text);
        break;
    case op::diag_str:
    case op::crt_str:
        console_bracketed(io.os, text);
        break;
    case op::chain_str:
        append_chain(s, io.os, text);
        break;
    case op::negate:
        m.push(-m.pop());
        break;
    case op::abs:
        m.push(std::fabs(m.pop()));
        break;
    case op::get:
        m.push(read_console_number(s, io, m.pc));
        break;
    case op::device:
    case op::toler_max:
    case op::css_min:
    case op::css_max:
    case op::rtol:
    case op::scale_na:
        m.pop();
        break;
    case op::toler_min:
        s.toler_min = m.pop();
        break;
    case op::rap_feed:
        s.rapid_feed = m.pop();
        break;
    case op::ltrl:
        write_literal(io.nc, m.pop());
        break;
    case op::ninc:
        s.n_increment = truncate_to_short(m.pop());
        break;
    case op::misc_params: {
        const int n = truncate_to_short(m.pop());
        if (n == 0) {
            s.event_20_suppressed = true;
        } else if (n >= 4 && n <= 6) {
            s.arc_split_mode = n - 3;
        } else if (n == 9) {
            s.arc_split_mode = 0;
        }
        break;
    }
    case op::gtool:
        io.os.console_write("    dotlib(FALSE,(SHORT)dopop());\n");
        break;
    case op::ptool:
        io.os.console_write("    dotlib(TRUE,(SHORT)dopop());\n");
        break;
    case op::multiply:
        m.binary([](double b, double a) { return b * a; });
        break;
    case op::divide: { // the divisor is popped first; an exact zero gives the dividend plus 1e21
        const double a = m.pop();
        const double b = m.pop();
        m.push(a == 0.0 ? b + 1e21 : b / a);
        break;
    }
    case op::power: {
        const double a = m.pop();
        const double b = m.pop();
        if (b <= 0.0 || std::isnan(b)) {
            m.error(error_code::power_base, m.pc, "power");
            m.push(0.0);
        } else {
            m.push(std::exp(a * std::log(b)));
        }
        break;
    }
    case op::greater:
        m.binary([](double b, double a) { return b > a ? 1.0 : 0.0; });
        break;
    case op::less:
        m.binary([](double b, double a) { return b < a ? 1.0 : 0.0; });
        break;
    case op::greater_equal:
        m.binary([](double b, double a) { return b >= a ? 1.0 : 0.0; });
        break;
    case op::less_equal:
        m.binary([](double b, double a) { return b <= a ? 1.0 : 0.0; });
        break;
    case op::tan:
        m.push(std::tan(m.pop() * degrees));
        break;
    case op::sin:
        m.push(std::sin(m.pop() * degrees));
        break;
    case op::cos:
        m.push(std::cos(m.pop() * degrees));
        break;
    case op::atn:
        m.push(std::atan(m.pop()) / degrees);
        break;
    case op::truncate:
        m.push(std::trunc(m.pop()));
        break;
    case op::diag_no:
    case op::crt_no:
        console_integer(io.os, m.pop());
        break;
    case op::extra:
        if (truncate_to_short(m.pop()) == 0) {
            s.variables[variable::tool] = 9999.0;
        }
        break;
    case op::chain_no:
        chain_number(s, io.os, m.pop());
        break;
    case op::config:
        io.os.console_write("Warning - config asked for - not supported!!\n");
        break;
    case op::push_array: {
        const int index = array_index(s, io.os, m.pop());
        m.push(index < 0 ? 0.0 : s.value_array[static_cast<std::size_t>(index)]);
        break;
    }
    case op::pop_array: {
        const double value = m.pop();
        const int index = array_index(s, io.os, m.pop());
        if (index >= 0) {
            s.value_array[static_cast<std::size_t>(index)] = value;
        }
        break;
    }
    case op::push_parameter:
        m.push(parameter_value(s, io.os));
        break;
    case op::store_parameter:
        m.store_parameter();
        break;
    default: // codes without an effect (draw, stop, notchg and the unnamed codes)
        break;
    }
    return m;
}

// The loop that runs an event: the decoded steps of the image (see decoded_program.hpp), from
// `start` to the event's end. A fused step checks first that the stack has room for what its
// instructions push; if not, or if the instruction budget ends within it, its first
// instruction runs alone as its single step, and the rest follow. A fused step leaves the
// stack's cells as its instructions would (a pop from the empty stack returns cell 0).
//
// With `traced` (kelv-trace's instruction trace) the loop runs the single steps only and calls
// the trace at every next step, before the instruction runs; kelv's loop is compiled without.
//
// With the GNU extension of labels as values, every step ends with its own dispatch of the
// next (threaded code, one indirect jump per step, each with its own history in the branch
// predictor); elsewhere the steps are the cases of one switch.
// GCC merges the identical dispatch tails of the steps into one indirect jump (cross-jumping),
// which undoes the threaded dispatch: 6% of a bench run's time.
#if defined(__GNUC__) && !defined(__clang__) && !defined(KELV_PORTABLE_DISPATCH)
#define KELV_KEEP_DISPATCH_TAILS [[gnu::optimize("no-crossjumping")]]
#else
#define KELV_KEEP_DISPATCH_TAILS
#endif
template <bool traced>
KELV_KEEP_DISPATCH_TAILS event_end run_steps(interpreter_state& s, interpreter_io& io,
                                             std::uint16_t start) {
    machine m{&s, &io.os, start};
    std::uint32_t jumps_left = event_jump_budget;
    // The instruction budget. kelv's loop counts it at the jumps: from a jump's target it runs
    // to the next jump without a count while the budget covers the target's whole chain; `slack`
    // is what the budget keeps if the run goes to its chain's end, and a jump from a step gives
    // back the rest of that chain. Once a chain is not covered (the slack below 0), and in the
    // traced loop, every step is counted before it runs (each_step), steps_left what is left.
    std::uint32_t steps_left = s.instruction_budget;
    std::int32_t slack = 0;
    bool each_step = traced;
    double* const stack = s.stack.data();
    double toler = s.toler_min; // only an `other` step (toler_min) changes it
    const decoded_step* const fused = s.steps.fused.data();
    const decoded_step* const single = s.steps.single.data();
    const decoded_step* const steps = traced ? single : fused; // what the loop runs
    const std::array<double*, 2> banks{s.variables.values.data(), s.locals.data()};
    const auto value = [&](value_bank bank, std::uint8_t index) -> double& {
        return banks[static_cast<std::size_t>(bank)][index];
    };
    const decoded_step* e = steps; // the step being run

    // The work of the fused steps, also the parts of the composed steps, on the stack's cells
    // from `top` (that of the depth the part starts at), which it leaves as its instructions
    // would; the stack has room for it (checked by the step). They take the depth as a pointer,
    // so that the machine's registers stay in registers.
#define KELV_PART(...) [&](__VA_ARGS__) __attribute__((always_inline))
    const auto print_text = KELV_PART(const decoded_step& p) {
        const std::string_view t(reinterpret_cast<const char*>(s.image.data() + p.target), p.a);
        if (p.special || !s.started || p.form == text_form::bracketed) {
            if (p.special) {
                print_special_string(s, io, t);
            } else {
                write_text(s, io, t);
            }
        } else if (p.form == text_form::plain) {
            io.nc.emit_unmapped(t, false);
        } else {
            io.nc.emit_unmapped(t.substr(0, t.size() - 1), true); // "]" closes the line
        }
    };
    // load, load, <>: the value of <>, in the cell at `top` (over the second value's cell).
    const auto load_load_changed = KELV_PART(const decoded_step& p, double* top) {
        const double b = value(p.bank_a, p.a);
        const double a = value(p.bank_b, p.b);
        const double changed = not_equal_value(b, a);
        top[1] = a;
        top[0] = changed;
        return changed;
    };
    // load, load, <>, + (the cell below `top` holds the sum).
    const auto load_load_not_equal_add = [&load_load_changed](const decoded_step& p, double* top)
        __attribute__((always_inline)) {
        top[-1] = top[-1] + load_load_changed(p, top);
    };
    const auto load_store = KELV_PART(const decoded_step& p, double* top) {
        const double v = value(p.bank_a, p.a);
        top[0] = v;
        value(p.bank_b, p.b) = v;
    };
    const auto copy_copy =
        [&load_store, fused ](const decoded_step& p, double* top) __attribute__((always_inline)) {
        load_store(p, top);
        load_store(fused[p.parts[0]], top);
    };
    // A print_number's error lines name `after`.
    const auto load_print_number =
        KELV_PART(const decoded_step& p, double* top, std::uint16_t after) {
        const double v = value(p.bank_a, p.a);
        top[0] = v;
        write_number(s, io, v, after);
    };
    const auto sequence_print_number = KELV_PART(double* top, std::uint16_t after) {
        const double v = s.variables[variable::sequence_number] += s.n_increment;
        top[0] = v;
        write_number(s, io, v, after);
    };
    const auto number_using_format = KELV_PART(const decoded_step& p, double* top) {
        const double v = p.number;
        top[0] = v;
        s.format_code = truncate_to_short(v);
        s.format =
            p.target != no_format ? s.steps.formats[p.target] : select_number_format(s.format_code);
    };
    // print_text, load_print_number (the first two parts of the word_number steps).
    const auto word_number =
        [&print_text, &load_print_number, fused ](const decoded_step& p, double* top)
            __attribute__((always_inline)) {
        print_text(p);
        load_print_number(fused[p.parts[0]], top, p.parts[1]);
    };
    // A word_number_copy step's parts, or with `two` (std::true_type) word_number_copy_copy's.
    const auto word_number_copies =
        [&word_number, &load_store, fused ](const decoded_step& p, double* top, auto two)
            __attribute__((always_inline)) {
        word_number(p, top);
        const decoded_step& copy = fused[p.parts[1]];
        load_store(copy, top);
        if constexpr (decltype(two)::value) {
            load_store(fused[copy.parts[0]], top);
        }
    };
    // print_text, number_using_format, sequence_print_number (which ends at `after`).
    const auto line_number = [&print_text, &number_using_format, &sequence_print_number, fused ](
        const decoded_step& p, double* top, std::uint16_t after) __attribute__((always_inline)) {
        print_text(p);
        number_using_format(fused[p.parts[0]], top);
        sequence_print_number(top, after);
    };
#undef KELV_PART

#if defined(__GNUC__) && !defined(KELV_PORTABLE_DISPATCH)
#define KELV_STEP_LABEL_ADDRESS(name) &&step_##name,
#define KELV_COUNTED_LABEL_ADDRESS(name) &&counted_step,
    static const void* const labels[] = {KELV_STEP_KINDS(KELV_STEP_LABEL_ADDRESS)};
    // kelv's loop while each step is counted: every kind goes to the count first.
    static const void* const counted_labels[] = {KELV_STEP_KINDS(KELV_COUNTED_LABEL_ADDRESS)};
#undef KELV_STEP_LABEL_ADDRESS
#undef KELV_COUNTED_LABEL_ADDRESS
    const void* const* dispatch_labels = labels;
#define KELV_STEP(name) step_##name:
#define KELV_DISPATCH() goto* dispatch_labels[static_cast<std::size_t>(e->kind)]
#define KELV_RUN_STEP() goto* labels[static_cast<std::size_t>(e->kind)]
#define KELV_COUNT_EACH_STEP() (each_step = true, dispatch_labels = counted_labels)
#else
#define KELV_STEP(name) case step_kind::name:
#define KELV_DISPATCH() goto dispatch
#define KELV_RUN_STEP() goto run_step
#define KELV_COUNT_EACH_STEP() (each_step = true)
#endif
// The next step at the counter (which lies in the image or is its end): its instructions counted
// against the budget (in the traced loop here, in kelv's at counted_step), the trace told, the
// counter set to the offset after them (the error lines of its instructions name it).
#define KELV_NEXT()                                                                                \
    do {                                                                                           \
        e = &steps[m.pc];                                                                          \
        if constexpr (traced) {                                                                    \
            if (steps_left < e->instructions) {                                                    \
                goto budget_low;                                                                   \
            }                                                                                      \
            steps_left -= e->instructions;                                                         \
            if (m.pc < image_size) {                                                               \
                io.trace->instruction(s, io, m.pc, m.depth);                                       \
            }                                                                                      \
        }                                                                                          \
        m.pc = e->next;                                                                            \
        KELV_DISPATCH();                                                                           \
    } while (false)
// A run from the counter (in the image) starts, the budget's slack given back `rest`
// instructions of the chain it leaves: counted at its next jump if the budget covers its chain,
// each step counted from here if not (with what is left).
#define KELV_START_RUN(rest)                                                                       \
    do {                                                                                           \
        const std::uint16_t run = steps[m.pc].chain;                                               \
        slack += static_cast<std::int32_t>(rest) - run;                                            \
        if (slack < 0 && !each_step) [[unlikely]] {                                                \
            steps_left = static_cast<std::uint32_t>(slack + run);                                  \
            KELV_COUNT_EACH_STEP();                                                                \
        }                                                                                          \
    } while (false)
// A jump, call or return to `target` after `ran` of the step's instructions (those after it do
// not run): every one counts against the event's budget, so that a program caught in a loop ends
// its event with the error line instead of hanging the run.
#define KELV_JUMP_AFTER(target, rest, ran)                                                         \
    do {                                                                                           \
        m.pc = (target);                                                                           \
        if (--jumps_left == 0) {                                                                   \
            /* Always shown: it tells why the event ended. */                                      \
            report_interpreter_error(s, io.os, error_code::endless_loop, m.pc, "loop");            \
            goto end;                                                                              \
        }                                                                                          \
        if (m.pc >= image_size) {                                                                  \
            goto outside;                                                                          \
        }                                                                                          \
        if (each_step) {                                                                           \
            steps_left += e->instructions - (ran); /* counted in full before the step */           \
        }                                                                                          \
        KELV_START_RUN(rest);                                                                      \
        KELV_NEXT();                                                                               \
    } while (false)
#define KELV_JUMP(target) KELV_JUMP_AFTER(target, e->rest, e->instructions)
// The fused step cannot run as one (the stack is too full for it): its first instruction alone.
#define KELV_UNLESS_ROOM(pushed, empty_stack_too_few)                                              \
    if (m.depth + (pushed) > stack_capacity || (empty_stack_too_few && m.depth == 0)) {            \
        if (each_step) {                                                                           \
            steps_left += e->instructions - 1u;                                                    \
        }                                                                                          \
        goto unfused;                                                                              \
    }

    if (m.pc >= image_size) {
        goto outside;
    }
    // A budget beyond the slack's range is never reached: the jump budget ends an event first.
    slack = static_cast<std::int32_t>(
        std::min<std::uint32_t>(steps_left, std::numeric_limits<std::int32_t>::max()));
    KELV_START_RUN(0);
    KELV_NEXT();

#if !defined(__GNUC__) || defined(KELV_PORTABLE_DISPATCH)
dispatch:
    if (!traced && each_step) {
        goto counted_step;
    }
run_step:
    switch (e->kind) {
#endif

        KELV_STEP(other) {
            const machine after = run_other(m, io, *e); // an `other` step makes no jump
            m.depth = after.depth;
            m.dotool_notice = after.dotool_notice;
            toler = s.toler_min; // `toler_min` may have set it
            KELV_NEXT();
        }
        KELV_STEP(outside) {
            goto outside;
        }
        KELV_STEP(text_too_long) {
            m.error(error_code::text_length, e->a, "text");
            KELV_NEXT();
        }
        KELV_STEP(done) {
            goto end;
        }
        KELV_STEP(push_number) {
            m.push(e->number);
            KELV_NEXT();
        }
        KELV_STEP(load) {
            m.push(value(e->bank_a, e->a));
            KELV_NEXT();
        }
        KELV_STEP(store) {
            value(e->bank_a, e->a) = m.pop();
            KELV_NEXT();
        }
        KELV_STEP(push_sequence) {
            s.variables[variable::sequence_number] += s.n_increment;
            m.push(s.variables[variable::sequence_number]);
            KELV_NEXT();
        }
        KELV_STEP(go_to) {
            KELV_JUMP(e->target);
        }
        KELV_STEP(call) {
            m.push(m.pc);
            KELV_JUMP(e->target);
        }
        KELV_STEP(ret) {
            if (m.depth == 0) {
                goto end;
            }
            KELV_JUMP(static_cast<std::uint16_t>(truncate_to_short(m.pop())));
        }
        KELV_STEP(if_false) {
            if (std::fabs(m.pop()) < toler) {
                KELV_JUMP(e->target);
            }
            KELV_NEXT();
        }
        KELV_STEP(print_text) {
            print_text(*e);
            KELV_NEXT();
        }
        KELV_STEP(print_number) {
            write_number(s, io, m.pop(), m.pc);
            KELV_NEXT();
        }
        KELV_STEP(using_format) {
            s.format_code = truncate_to_short(m.pop());
            s.format = select_number_format(s.format_code);
            KELV_NEXT();
        }
        KELV_STEP(add) {
            m.binary([](double b, double a) { return b + a; });
            KELV_NEXT();
        }
        KELV_STEP(subtract) {
            m.binary([](double b, double a) { return b - a; });
            KELV_NEXT();
        }
        KELV_STEP(not_equal) {
            m.binary(not_equal_value);
            KELV_NEXT();
        }
        KELV_STEP(equal) {
            m.binary(equal_value);
            KELV_NEXT();
        }
        KELV_STEP(load_load_not_equal) {
            KELV_UNLESS_ROOM(2, false);
            load_load_changed(*e, stack + m.depth);
            ++m.depth;
            KELV_NEXT();
        }
        KELV_STEP(load_load_not_equal_add) {
            KELV_UNLESS_ROOM(2, true);
            load_load_not_equal_add(*e, stack + m.depth);
            KELV_NEXT();
        }
        KELV_STEP(load_load_not_equal_if_false) {
            KELV_UNLESS_ROOM(2, false);
            if (load_load_changed(*e, stack + m.depth) < toler) {
                KELV_JUMP(e->target);
            }
            KELV_NEXT();
        }
        KELV_STEP(load_if_false) {
            KELV_UNLESS_ROOM(1, false);
            const double v = value(e->bank_a, e->a);
            stack[m.depth] = v;
            if (std::fabs(v) < toler) {
                KELV_JUMP(e->target);
            }
            KELV_NEXT();
        }
        KELV_STEP(load_store) {
            KELV_UNLESS_ROOM(1, false);
            load_store(*e, stack + m.depth);
            KELV_NEXT();
        }
        KELV_STEP(load_print_number) {
            KELV_UNLESS_ROOM(1, false);
            load_print_number(*e, stack + m.depth, m.pc);
            KELV_NEXT();
        }
        KELV_STEP(sequence_print_number) {
            KELV_UNLESS_ROOM(1, false);
            sequence_print_number(stack + m.depth, m.pc);
            KELV_NEXT();
        }
        KELV_STEP(number_using_format) {
            KELV_UNLESS_ROOM(1, false);
            number_using_format(*e, stack + m.depth);
            KELV_NEXT();
        }
        // The composed steps: each part as its fused step runs it, the operands of a part after
        // the first in the fused step at its offset, a part's error lines naming the offset
        // after it (that of the next part).
        KELV_STEP(word_number_copy) {
            KELV_UNLESS_ROOM(1, false);
            word_number_copies(*e, stack + m.depth, std::false_type{});
            KELV_NEXT();
        }
        KELV_STEP(word_number_copy_copy) {
            KELV_UNLESS_ROOM(1, false);
            word_number_copies(*e, stack + m.depth, std::true_type{});
            KELV_NEXT();
        }
// A load, load, <>, if that jumps: the parts after it do not run.
#define KELV_JUMP_UNLESS_CHANGED()                                                                 \
    if (load_load_changed(*e, stack + m.depth) < toler) {                                          \
        KELV_JUMP_AFTER(e->target, e->chain - 4u, 4u);                                             \
    }
        KELV_STEP(changed_word_number_copy) {
            KELV_UNLESS_ROOM(2, false);
            KELV_JUMP_UNLESS_CHANGED();
            word_number_copies(fused[e->parts[0]], stack + m.depth, std::false_type{});
            KELV_NEXT();
        }
        KELV_STEP(changed_word_number_copy_copy) {
            KELV_UNLESS_ROOM(2, false);
            KELV_JUMP_UNLESS_CHANGED();
            word_number_copies(fused[e->parts[0]], stack + m.depth, std::true_type{});
            KELV_NEXT();
        }
        KELV_STEP(line_number) {
            KELV_UNLESS_ROOM(1, false);
            line_number(*e, stack + m.depth, m.pc);
            KELV_NEXT();
        }
        KELV_STEP(line_number_format) {
            KELV_UNLESS_ROOM(1, false);
            line_number(*e, stack + m.depth, e->parts[2]);
            number_using_format(fused[e->parts[2]], stack + m.depth);
            KELV_NEXT();
        }
        KELV_STEP(three_changed_if_false) {
            KELV_UNLESS_ROOM(3, false);
            double* const top = stack + m.depth;
            load_load_changed(*e, top);
            load_load_not_equal_add(fused[e->parts[0]], top + 1);
            load_load_not_equal_add(fused[e->parts[1]], top + 1);
            if (std::fabs(top[0]) < toler) {
                KELV_JUMP(fused[e->parts[2]].target);
            }
            KELV_NEXT();
        }
        KELV_STEP(copy_copy) {
            KELV_UNLESS_ROOM(1, false);
            copy_copy(*e, stack + m.depth);
            KELV_NEXT();
        }

#if !defined(__GNUC__) || defined(KELV_PORTABLE_DISPATCH)
    }
#endif

counted_step:
    // kelv's loop: the fused step at e (the counter already after it) counted before it runs.
    if (steps_left < e->instructions) {
        m.pc = static_cast<std::uint16_t>(e - fused);
        goto budget_low;
    }
    steps_left -= e->instructions;
    KELV_RUN_STEP();
budget_low:
    if (steps_left == 0) {
        // Always shown: it tells why the event ended.
        report_interpreter_error(s, io.os, error_code::instruction_budget, m.pc, "steps");
        goto end;
    }
    --steps_left; // a fused step with fewer instructions left than it stands for
unfused:
    // The fused step's first instruction as its single step (only kelv's loop runs fused steps;
    // when each step is counted, that instruction is).
    e = &single[e - fused];
    m.pc = e->next;
    KELV_RUN_STEP();
outside:
    m.error(error_code::outside_image, m.pc, "image");
end:
    if (m.dotool_notice) {
        io.os.console_write("dotool(100,toolwas);\n");
    }
    return {m.pc, m.depth};
#undef KELV_STEP
#undef KELV_DISPATCH
#undef KELV_NEXT
#undef KELV_JUMP
#undef KELV_JUMP_AFTER
#undef KELV_START_RUN
#undef KELV_RUN_STEP
#undef KELV_COUNT_EACH_STEP
#undef KELV_UNLESS_ROOM
#undef KELV_JUMP_UNLESS_CHANGED
}

// Tells the trace, if any, that an event was raised and, whichever way it returns, that it ended.
struct traced_event {
    traced_event(interpreter_state& state, interpreter_io& io, std::int16_t k)
        : state(state), io(io), k(k) {
        if (io.trace != nullptr) {
            io.trace->event_raised(state, io, k);
        }
    }
    ~traced_event() {
        if (io.trace != nullptr) {
            io.trace->event_ended(state, io, k);
        }
    }
    traced_event(const traced_event&) = delete;
    traced_event& operator=(const traced_event&) = delete;

    const interpreter_state& state;
    const interpreter_io& io;
    std::int16_t k;
};

} // namespace

void report_hidden_error_lines(const interpreter_state& state, platform& os, std::int16_t k) {
    std::array<char, 96> line{};
    const int length =
        std::snprintf(line.data(), line.size(), "%u more error lines of event %d suppressed\n",
                      state.event_errors - event_error_line_limit, k);
    os.console_write({line.data(), static_cast<std::size_t>(length)});
}

event_end run_event(interpreter_state& state, interpreter_io& io, std::int16_t k) {
    const traced_event traced{state, io, k};
    const std::optional<std::uint16_t> start = start_event(state, io.os, k);
    if (!start) {
        return {};
    }
    if (!state.steps_current) {
        prepare_image(state);
    }
    const event_end end = io.trace != nullptr && io.trace->instructions
                              ? run_steps<true>(state, io, *start)
                              : run_steps<false>(state, io, *start);
    finish_event(state, io.os, k);
    return end;
}

} // namespace kelv
