#include "platform/system_platform.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace kelv {
namespace {

class file_source final : public byte_source {
  public:
    explicit file_source(std::FILE* file) : file(file) {}
    ~file_source() override { std::fclose(file); }
    std::size_t read(std::uint8_t* data, std::size_t size) override {
        return std::fread(data, 1, size, file);
    }

  private:
    std::FILE* file;
};

// Standard input, read a line at a time so that an interactive `get` does not wait for more.
class console_source final : public byte_source {
  public:
    std::size_t read(std::uint8_t* data, std::size_t size) override {
        std::fflush(stdout);
        std::size_t count = 0;
        while (count < size) {
            const int c = std::getchar();
            if (c == EOF) {
                break;
            }
            data[count++] = static_cast<std::uint8_t>(c);
            if (c == '\n') {
                break;
            }
        }
        return count;
    }
};

class file_sink final : public byte_sink {
  public:
    explicit file_sink(std::FILE* file) : file(file) {}
    ~file_sink() override {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
    bool write(const std::uint8_t* data, std::size_t size) override {
        return file != nullptr && std::fwrite(data, 1, size, file) == size;
    }
    bool close() override {
        if (file == nullptr) {
            return false;
        }
        const bool ok = std::fclose(file) == 0;
        file = nullptr;
        return ok;
    }

  private:
    std::FILE* file;
};

// The path of an existing file in the same folder whose name differs from `name` only in
// letter case (the first in name order when there are several), or an empty path.
std::filesystem::path find_case_variant(const std::string& name) {
    const std::filesystem::path wanted(name);
    std::filesystem::path folder = wanted.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    const std::string wanted_file = wanted.filename().string();
    std::filesystem::path found;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::filesystem::path& candidate = it->path();
        std::error_code kind_error;
        if (same_ignoring_case(candidate.filename().string(), wanted_file) &&
            it->is_regular_file(kind_error) && (found.empty() || candidate < found)) {
            found = candidate; // the first in name order, whatever the folder's order
        }
    }
    return found;
}

} // namespace

system_platform::system_platform() : stdin_source(std::make_unique<console_source>()) {}

system_platform::~system_platform() {
    std::fflush(stdout);
}

std::unique_ptr<byte_source> system_platform::open_input(const std::string& name, int& error) {
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (file == nullptr) {
        error = errno;
        if (error == ENOENT) {
            const std::filesystem::path variant = find_case_variant(name);
            if (!variant.empty()) {
                file = std::fopen(variant.string().c_str(), "rb");
            }
        }
        if (file == nullptr) {
            return nullptr;
        }
    }
    error = 0;
    return std::make_unique<file_source>(file);
}

std::unique_ptr<byte_sink> system_platform::create_output(const std::string& name, int& error) {
    std::FILE* file = std::fopen(name.c_str(), "wb");
    if (file == nullptr) {
        error = errno;
        return nullptr;
    }
    error = 0;
    return std::make_unique<file_sink>(file);
}

void system_platform::console_write(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void system_platform::report_error(std::string_view word, int error) {
    std::fflush(stdout);
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(word.size()), word.data(),
                 std::strerror(error));
}

byte_source& system_platform::console_input() {
    return *stdin_source;
}

} // namespace kelv
