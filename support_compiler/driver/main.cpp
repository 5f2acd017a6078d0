// ZEBU, the support-file compiler. The exit status is 1 when a definition file stopped with an
// error or a named file could not be compiled, 0 otherwise.
#include "driver/file_loop.hpp"
#include "front_end/platform.hpp"

int main(int argc, char** argv) {
    zebu::Posix_platform platform(argc, argv);
    return zebu::run_compiler(platform);
}
