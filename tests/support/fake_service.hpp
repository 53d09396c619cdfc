#pragma once
// A real HTTP server on 127.0.0.1 and a free port that records what arrives
// and answers as a test tells it.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace dayweave::testing {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string query;  // raw, as it came on the request line
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string header(const std::string& name) const;  // first of that name, any case
};

struct CannedResponse {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers = {};  // extra ones, a Location for instance
};

class FakeService {
public:
    FakeService();
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    // Answers every request; the default answers 200 with "{}".
    void respond(std::function<CannedResponse(const RecordedRequest&)> handler);
    void respond(CannedResponse fixed);

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    std::vector<RecordedRequest> requests() const;
    // Those of one method ("GET", "POST" ...), in the order they came.
    std::vector<RecordedRequest> requests(const std::string& method) const;

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
    std::function<CannedResponse(const RecordedRequest&)> handler_;
};

// A task-service configuration for a service at `base_url` that answers
// GET /tasks?search=, POST /tasks/{id}/time_entries (hours, comment and the
// custom field "activity", whose values are "Entwicklung" and "Besprechung")
// and DELETE /time_entries/{id}.json: the booking tests' and benchmark's
// service, as the program reads it from api_config.json.
std::string booking_service_config(const std::string& base_url);

// A port on 127.0.0.1 whose number holds "404" and where nothing listens:
// bound once to see that it is free, then closed again. An error text that
// names the address must not read as the service's status 404.
int closed_port_with_404();

}  // namespace dayweave::testing
