// dayweave-api: check a task-service configuration from the command line.
#include <iostream>

#include "api/api_cli.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return dayweave::run_api_cli(args, std::cout, std::cerr);
}
