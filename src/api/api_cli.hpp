#pragma once
// dayweave-api: sends (or, with --dry-run, shows) one task-service call with
// the same client the program uses, to check a hand-written configuration.
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "api/http_client.hpp"
#include "common/local_time.hpp"

namespace dayweave {

// `args` without the program name. Exit status: 0 a result, 1 an error
// result, 2 a configuration fault or bad arguments. `now` gives the day and
// time a booking without --date or --start defaults to.
int run_api_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                std::shared_ptr<HttpTransport> transport = {}, const std::function<LocalTime()>& now = local_now);

// The request as --dry-run shows it; header values masked unless asked.
std::string describe_request(const HttpRequest& request, bool show_secrets);

}  // namespace dayweave
