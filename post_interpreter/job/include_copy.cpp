#include "job/include_copy.hpp"

#include "platform/text_reader.hpp"

#include <array>
#include <cstdio>
#include <string>

namespace kelv {
namespace {

constexpr std::size_t max_parameter_digits = 32;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Writes the parameter that "#" and `digits` name: the number read from the digits selects it
// and the digits after the first are copied. A number above 9 names no parameter: the text is
// copied as it is, with a console notice.
void write_parameter(host_context& ctx, const std::string& digits, const input_place& place) {
    std::size_t number = 0;
    for (const char d : digits) {
        number = number > include_parameter_count ? number : number * 10 + (d - '0');
    }
    if (number >= include_parameter_count) {
        ctx.os.console_write("Include parameter #");
        ctx.os.console_write(digits);
        ctx.os.console_write(" does not exist (0 to 9), copied as it is\n");
        report_diagnostic(ctx.os, diagnostic_kind::warning, place,
                          "include parameter #" + digits +
                              " does not exist (0 to 9), copied as it is");
        ctx.io.nc.write_raw("#");
        ctx.io.nc.write_raw(digits);
        return;
    }
    std::array<char, 400> text{};
    const int length =
        std::snprintf(text.data(), text.size(), "%.7f", ctx.host.include_parameters[number]);
    ctx.io.nc.write_raw({text.data(), static_cast<std::size_t>(length)});
    ctx.io.nc.write_raw(std::string_view(digits).substr(1));
}

} // namespace

void copy_include_file(host_context& ctx, byte_source& file, std::string_view name) {
    text_reader in(file);
    std::string digits;
    char c = 0;
    bool have = in.read_char(c);
    while (have) {
        if (c != '#') {
            if (c != '\0') {
                ctx.io.nc.write_raw({&c, 1});
            }
            have = in.read_char(c);
            continue;
        }
        const input_place place{name, in.line()}; // of the "#"
        have = in.read_char(c);
        if (!have || !is_digit(c)) {
            ctx.io.nc.write_raw("#"); // the byte after it is looked at again
            continue;
        }
        digits.clear();
        while (have && is_digit(c) && digits.size() < max_parameter_digits) {
            digits.push_back(c);
            have = in.read_char(c);
        }
        write_parameter(ctx, digits, place);
    }
}

} // namespace kelv
