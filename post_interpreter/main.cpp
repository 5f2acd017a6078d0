// kelv, the post-processor interpreter.
#include "job/run_driver.hpp"
#include "platform/system_platform.hpp"

int main(int argc, char** argv) {
    kelv::system_platform os;
    return kelv::run_kelv(os, argc, argv);
}
