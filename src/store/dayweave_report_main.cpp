// dayweave-report: the booked entries of a span of days as CSV or JSON.
#include <iostream>

#include "store/report.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return dayweave::report::run_report_cli(args, std::cout, std::cerr);
}
