// kelv, the post-processor interpreter.
#include "platform.hpp"
#include "run_driver.hpp"

int main(int argc, char** argv) {
    kelv::system_platform os;
    return kelv::run_kelv(os, argc, argv);
}
