// dayweave-report: the booked entries of a span of days as CSV or JSON.
#include <iostream>

#include "platform/os.hpp"
#include "store/report.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args = dayweave::os::utf8_arguments(argc, argv);
    if (!args.empty()) args.erase(args.begin());  // the program's own name
    // The CSV ends its lines with "\r\n" itself.
    dayweave::os::binary_standard_output();
    return dayweave::report::run_report_cli(args, std::cout, std::cerr);
}
