#include "test_support.hpp"

#include "tools/assembler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace kelv_test {

temp_dir::temp_dir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (;;) {
        root = std::filesystem::temp_directory_path() /
               ("kelv-test-" + std::to_string(random() % 1000000000));
        if (std::filesystem::create_directory(root)) {
            break;
        }
    }
}

temp_dir::~temp_dir() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::filesystem::path& cwd, const std::string& input) {
    // Standard streams go through files beside the folder, so no pipe can fill up.
    temp_dir streams;
    const std::filesystem::path in_path = streams / "stdin";
    const std::filesystem::path out_path = streams / "stdout";
    const std::filesystem::path err_path = streams / "stderr";
    write_file(in_path, input);

    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    run_result result;
    const pid_t child = fork();
    if (child == 0) {
        const int in = open(in_path.c_str(), O_RDONLY);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0 || chdir(cwd.c_str()) != 0) {
            _exit(127);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (child < 0) {
        ADD_FAILURE() << "fork failed: " << std::strerror(errno);
        return result;
    }
    int wait_status = 0;
    while (waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(wait_status)) {
        result.status = WEXITSTATUS(wait_status);
    }
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

kelv::program_image assemble_or_fail(const std::string& listing) {
    kelv::program_image image{};
    std::string message;
    if (!kelv::assemble(listing, image, message)) {
        ADD_FAILURE() << "listing does not assemble: " << message;
    }
    return image;
}

std::string image_bytes(const kelv::program_image& image) {
    return {reinterpret_cast<const char*>(image.data()), image.size()};
}

namespace {

class string_source final : public kelv::byte_source {
  public:
    explicit string_source(std::string bytes) : bytes(std::move(bytes)) {}
    std::size_t read(std::uint8_t* data, std::size_t size) override {
        // Small pieces, so readers must cope with data arriving in parts.
        const std::size_t count = std::min({size, bytes.size() - at, std::size_t{7}});
        std::memcpy(data, bytes.data() + at, count);
        at += count;
        return count;
    }

  private:
    std::string bytes;
    std::size_t at = 0;
};

class string_sink final : public kelv::byte_sink {
  public:
    string_sink(memory_platform& os, std::string& file) : os(os), file(file) {}
    bool write(const std::uint8_t* data, std::size_t size) override {
        ++os.write_calls;
        if (os.fail_writes) {
            return false;
        }
        file.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    bool close() override { return !os.fail_writes; }

  private:
    memory_platform& os;
    std::string& file;
};

} // namespace

std::unique_ptr<kelv::byte_source> memory_platform::open_input(const std::string& name,
                                                               int& error) {
    const auto found = files.find(name);
    if (found == files.end()) {
        error = ENOENT;
        return nullptr;
    }
    return std::make_unique<string_source>(found->second);
}

std::unique_ptr<kelv::byte_sink> memory_platform::create_output(const std::string& name,
                                                                int& error) {
    error = 0;
    std::string& file = files[name];
    file.clear();
    return std::make_unique<string_sink>(*this, file);
}

void memory_platform::report_error(std::string_view word, int error) {
    errors.append(word);
    errors += ": " + std::string(std::strerror(error)) + "\n";
}

kelv::byte_source& memory_platform::console_input() {
    if (stdin_source == nullptr) {
        stdin_source = std::make_unique<string_source>(input);
    }
    return *stdin_source;
}

} // namespace kelv_test
