// ZEBU, the support-file compiler. The exit status is always 0.
#include "driver/file_loop.hpp"
#include "front_end/platform.hpp"

int main(int argc, char** argv) {
    zebu::Posix_platform platform(argc, argv);
    zebu::run_compiler(platform);
    return 0;
}
