// ZEBU, the support-file compiler. The exit status is 1 when a definition file stopped with an
// error or a named file could not be compiled, 0 otherwise.
#include "driver/file_loop.hpp"
#include "platform/system_platform.hpp"

#ifdef _WIN32
int main() {
    zebu::System_platform platform; // the command tail comes from the real command line
    return zebu::run_compiler(platform);
}
#else
int main(int argc, char** argv) {
    zebu::System_platform platform(argc, argv);
    return zebu::run_compiler(platform);
}
#endif
