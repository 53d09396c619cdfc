#pragma once
// A database file, a task service on 127.0.0.1 and a configuration file that
// points at it, all fresh for each test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "api/json.hpp"
#include "assign/task_client.hpp"
#include "store/settings_manager.hpp"
#include "support/fake_service.hpp"
#include "support/test_support.hpp"

namespace dayweave::testing {

class AssignTest : public ::testing::Test {
protected:
    std::string dir = make_temp_dir("dayweave-assign");
    std::string db_path = dir + "/dayweave_5min.db";
    std::string config_path = dir + "/api_config.json";
    FakeService service;

    void SetUp() override {
        settings_manager::setup_database(db_path);
        write_config(config());
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Booking sends the hours, when the span lies, the comment and two custom
    // fields; the answer holds the created entry under "time_entry" unless the
    // mapping is left out.
    Json config(bool with_mapping = true) const {
        Json log_time = {
            {"method", "POST"},
            {"path", "/issues/{issue_id}/time_entries.json"},
            {"body",
             {{"time_entry",
               {{"hours", "{time_decimal}"},
                {"spent_on", "{spent_on}"},
                {"from", "{start_time}"},
                {"to", "{end_time}"},
                {"started", "{start_iso}"},
                {"minutes", "{duration_minutes}"},
                {"comments", "{comment}"},
                {"activity", "{custom_field_activity}"},
                {"billing", "{custom_field_billing}"}}}}},
        };
        if (with_mapping) log_time["response_mapping"] = {{"results_path", "time_entry"}, {"id_field", "id"}};
        return {
            {"api_base_url", service.base_url()},
            {"endpoints",
             {{"log_time", log_time},
              {"delete_time_entry", {{"method", "DELETE"}, {"path", "/time_entries/{time_entry_id}.json"}}}}},
        };
    }
    void write_config(const Json& content) const { write_file(config_path, content.dump(2)); }
    ClientFactory client() const { return client_from_config(config_path); }
};

}  // namespace dayweave::testing
