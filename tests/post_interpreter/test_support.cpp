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

} // namespace kelv_test
