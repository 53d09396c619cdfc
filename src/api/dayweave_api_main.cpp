// dayweave-api: check a task-service configuration from the command line.
#include <iostream>

#include "api/api_cli.hpp"
#include "platform/os.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args = dayweave::os::utf8_arguments(argc, argv);
    if (!args.empty()) args.erase(args.begin());  // the program's own name
    // What it prints (requests, answers, JSON) reads the same on every
    // system, and scripts compare it byte for byte.
    dayweave::os::binary_standard_output();
    return dayweave::run_api_cli(args, std::cout, std::cerr);
}
