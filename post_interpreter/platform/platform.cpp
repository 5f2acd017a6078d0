#include "platform/platform.hpp"

#include <cctype>

namespace kelv {

const char* own_error_reason(int error) {
    switch (error) {
    case not_regular_file:
        return "not a regular file";
    case temporary_output:
        return "a temporary file of kelv";
    default:
        return nullptr;
    }
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::unique_ptr<byte_source> open_or_report(platform& os, const std::string& name,
                                            std::string_view word) {
    int error = 0;
    std::unique_ptr<byte_source> file = os.open_input(name, error);
    if (file == nullptr) {
        os.console_write("Cannot open ");
        os.console_write(name);
        os.console_write("\n");
        os.report_error(word, error);
    }
    return file;
}

bool check_read(platform& os, const byte_source& file, const std::string& name,
                std::string_view word) {
    if (file.error() == 0) {
        return true;
    }
    os.console_write("Cannot read ");
    os.console_write(name);
    os.console_write("\n");
    os.report_error(word, file.error());
    return false;
}

} // namespace kelv
