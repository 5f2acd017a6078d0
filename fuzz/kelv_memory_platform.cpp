#include "kelv_memory_platform.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kelv_fuzz {
namespace {

constexpr std::size_t console_tail_size = 64;

class memory_sink final : public kelv::byte_sink {
  public:
    explicit memory_sink(std::string& file) : file(file) {}
    bool write(const std::uint8_t* data, std::size_t size) override {
        const std::size_t room =
            memory_platform::output_limit - std::min(file.size(), memory_platform::output_limit);
        file.append(reinterpret_cast<const char*>(data), std::min(size, room));
        return true;
    }
    bool close() override { return true; }

  private:
    std::string& file;
};

} // namespace

std::size_t memory_source::read(std::uint8_t* data, std::size_t size) {
    const std::size_t count = std::min(size, bytes.size() - position);
    if (count == 0) {
        return 0;
    }
    std::memcpy(data, bytes.data() + position, count);
    position += count;
    return count;
}

std::unique_ptr<kelv::byte_source> memory_platform::open_input(const std::string& name,
                                                               int& error) {
    const auto file = files.find(name);
    if (file == files.end()) {
        error = ENOENT;
        return nullptr;
    }
    return std::make_unique<memory_source>(file->second);
}

std::unique_ptr<kelv::byte_sink> memory_platform::create_output(const std::string& name, int&) {
    std::string& file = files[name];
    file.clear();
    return std::make_unique<memory_sink>(file);
}

void memory_platform::console_write(std::string_view text) {
    console_bytes += text.size();
    console_tail.append(text);
    if (console_tail.size() > console_tail_size) {
        console_tail.erase(0, console_tail.size() - console_tail_size);
    }
}

void memory_platform::report_error(std::string_view word, int error) {
    console_write(word);
    console_write(": ");
    console_write(std::strerror(error));
    console_write("\n");
}

} // namespace kelv_fuzz
