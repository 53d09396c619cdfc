// dayweave-api: check a task-service configuration from the command line.
#include <iostream>

#include "api/api_cli.hpp"
#include "api/http_client.hpp"

int main(int argc, char** argv) {
    dayweave::initialize_http();
    std::vector<std::string> args(argv + 1, argv + argc);
    return dayweave::run_api_cli(args, std::cout, std::cerr);
}
