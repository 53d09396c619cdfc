#include "support/fake_service.hpp"

#include <httplib.h>  // strcasecmp too, on Windows as well


#include <stdexcept>

#include "api/json.hpp"
#include "support/loopback_socket.hpp"

namespace dayweave::testing {

std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    return {};
}

FakeService::FakeService() : server_(std::make_unique<httplib::Server>()) {
    handler_ = [](const RecordedRequest&) { return CannedResponse{200, "{}"}; };
    auto serve = [this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest r;
        r.method = req.method;
        r.path = req.path;
        size_t q = req.target.find('?');
        r.query = q == std::string::npos ? "" : req.target.substr(q + 1);
        for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
        r.body = req.body;
        std::function<CannedResponse(const RecordedRequest&)> handler;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(r);
            handler = handler_;
        }
        // httplib compresses every answer whose client accepts it (our client
        // accepts all curl can decode), which for a long answer costs far
        // more than the exchange itself: the fake answers as a plain server
        // does. The request is httplib's own, not const; only the copy above
        // keeps what was sent.
        const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
        CannedResponse answer = handler(r);
        res.status = answer.status;
        for (const auto& [name, value] : answer.headers) res.set_header(name, value);
        if (answer.status != 204) res.set_content(answer.body, answer.content_type.c_str());
    };
    const std::string any = R"(/.*)";
    server_->Get(any, serve);
    server_->Post(any, serve);
    server_->Put(any, serve);
    server_->Patch(any, serve);
    server_->Delete(any, serve);
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeService::~FakeService() {
    server_->stop();
    thread_.join();
}

void FakeService::respond(std::function<CannedResponse(const RecordedRequest&)> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void FakeService::respond(CannedResponse fixed) {
    respond([fixed](const RecordedRequest&) { return fixed; });
}

std::vector<RecordedRequest> FakeService::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<RecordedRequest> FakeService::requests(const std::string& method) const {
    std::vector<RecordedRequest> out;
    for (const RecordedRequest& r : requests())
        if (r.method == method) out.push_back(r);
    return out;
}

std::string booking_service_config(const std::string& base_url) {
    Json config{{"api_base_url", base_url},
                {"endpoints",
                 {{"search_issue",
                   {{"method", "GET"},
                    {"path", "/tasks"},
                    {"params", {{"search", "{query}"}}},
                    {"response_mapping", {{"results_path", "tasks"}, {"id_field", "id"}, {"display_field", "title"}}}}},
                  {"log_time",
                   {{"method", "POST"},
                    {"path", "/tasks/{issue_id}/time_entries"},
                    {"body", {{"hours", "{time_decimal}"}, {"comment", "{comment}"}, {"activity", "{custom_field_activity}"}}},
                    {"response_mapping", {{"results_path", "time_entry"}, {"id_field", "id"}}}}},
                  {"delete_time_entry", {{"method", "DELETE"}, {"path", "/time_entries/{time_entry_id}.json"}}}}},
                {"custom_fields",
                 Json::array({{{"id", "activity"},
                               {"values", Json::array({{{"label", "Entwicklung"}, {"value", "development"}},
                                                       {{"label", "Besprechung"}, {"value", "meeting"}}})}}})}};
    return config.dump(2);
}

int closed_port_with_404() {
    for (int port = 40400; port < 40500; ++port)
        if (loopback_port_free(port)) return port;
    throw std::runtime_error("no free port from 40400 to 40499");
}

}  // namespace dayweave::testing
