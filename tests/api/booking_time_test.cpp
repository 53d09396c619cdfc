// When a booking lies, in the forms services take it: the day, local times,
// and ISO 8601 with the offset the zone has at the span's own date and time.
#include <gtest/gtest.h>

#include "api/local_zone.hpp"
#include "api/restapi_controller.hpp"
#include "support/fake_service.hpp"

namespace dayweave {
namespace {

using testing::CannedResponse;
using testing::LocalZone;

TEST(BookingTimeArguments, GiveTheSpansDayTimesAndTheOffsetOfItsOwnDate) {
    if (!testing::LocalZone::names_known) GTEST_SKIP() << testing::LocalZone::NAMES_UNKNOWN;
    struct Case {
        const char* what;
        const char* zone;
        LocalTime start, end;
        Json expected;
    };
    const Case cases[] = {
        {"winter in Berlin", "Europe/Berlin", make_local_time(2026, 12, 18, 10, 5), make_local_time(2026, 12, 18, 10, 25),
         {{"spent_on", "2026-12-18"},
          {"start_time", "2026-12-18T10:05:00"},
          {"end_time", "2026-12-18T10:25:00"},
          {"start_iso", "2026-12-18T10:05:00+01:00"},
          {"start_iso_millis", "2026-12-18T10:05:00.000+0100"},
          {"duration_minutes", 20}}},
        {"summer in Berlin", "Europe/Berlin", make_local_time(2026, 7, 1, 9, 0), make_local_time(2026, 7, 1, 10, 30),
         {{"spent_on", "2026-07-01"},
          {"start_time", "2026-07-01T09:00:00"},
          {"end_time", "2026-07-01T10:30:00"},
          {"start_iso", "2026-07-01T09:00:00+02:00"},
          {"start_iso_millis", "2026-07-01T09:00:00.000+0200"},
          {"duration_minutes", 90}}},
        // The clocks go forward at 02:00 that night: the last block before it is
        // still winter time, the first one after it summer time.
        {"before the change to summer time", "Europe/Berlin", make_local_time(2026, 3, 29, 1, 55),
         make_local_time(2026, 3, 29, 2, 0),
         {{"spent_on", "2026-03-29"},
          {"start_time", "2026-03-29T01:55:00"},
          {"end_time", "2026-03-29T02:00:00"},
          {"start_iso", "2026-03-29T01:55:00+01:00"},
          {"start_iso_millis", "2026-03-29T01:55:00.000+0100"},
          {"duration_minutes", 5}}},
        {"after the change to summer time", "Europe/Berlin", make_local_time(2026, 3, 29, 3, 0),
         make_local_time(2026, 3, 29, 3, 5),
         {{"spent_on", "2026-03-29"},
          {"start_time", "2026-03-29T03:00:00"},
          {"end_time", "2026-03-29T03:05:00"},
          {"start_iso", "2026-03-29T03:00:00+02:00"},
          {"start_iso_millis", "2026-03-29T03:00:00.000+0200"},
          {"duration_minutes", 5}}},
        {"the day's last block ends at the next midnight", "Europe/Berlin", make_local_time(2026, 12, 31, 23, 55),
         make_local_time(2027, 1, 1, 0, 0),
         {{"spent_on", "2026-12-31"},
          {"start_time", "2026-12-31T23:55:00"},
          {"end_time", "2027-01-01T00:00:00"},
          {"start_iso", "2026-12-31T23:55:00+01:00"},
          {"start_iso_millis", "2026-12-31T23:55:00.000+0100"},
          {"duration_minutes", 5}}},
        {"behind UTC by hours and minutes", "America/St_Johns", make_local_time(2026, 1, 5, 8, 0),
         make_local_time(2026, 1, 5, 16, 0),
         {{"spent_on", "2026-01-05"},
          {"start_time", "2026-01-05T08:00:00"},
          {"end_time", "2026-01-05T16:00:00"},
          {"start_iso", "2026-01-05T08:00:00-03:30"},
          {"start_iso_millis", "2026-01-05T08:00:00.000-0330"},
          {"duration_minutes", 480}}},
        {"UTC itself", "UTC", make_local_time(2026, 6, 1, 0, 0), make_local_time(2026, 6, 2, 0, 0),
         {{"spent_on", "2026-06-01"},
          {"start_time", "2026-06-01T00:00:00"},
          {"end_time", "2026-06-02T00:00:00"},
          {"start_iso", "2026-06-01T00:00:00+00:00"},
          {"start_iso_millis", "2026-06-01T00:00:00.000+0000"},
          {"duration_minutes", 1440}}},
    };
    for (const Case& c : cases) {
        LocalZone zone(c.zone);
        EXPECT_EQ(booking_time_arguments(c.start, c.end), c.expected) << c.what;
    }
}

TEST(BookingTimeArguments, ReachTheTemplatesBesideTheOwnArgumentsAndLeaveOtherTemplatesAlone) {
    if (!testing::LocalZone::names_known) GTEST_SKIP() << testing::LocalZone::NAMES_UNKNOWN;
    LocalZone zone("Europe/Berlin");
    testing::FakeService service;
    service.respond(CannedResponse{201, R"({"id": 5})"});
    const std::string dir = testing::make_temp_dir("dayweave-booking-time");
    const std::string path = dir + "/api_config.json";
    auto config_with = [&](const Json& body) {
        testing::write_file(path, Json{{"api_base_url", service.base_url()},
                                       {"endpoints", {{"log_time", {{"method", "POST"}, {"path", "/t"}, {"body", body}}}}}}
                                      .dump());
        return ApiController(path);
    };
    const Json when = booking_time_arguments(make_local_time(2026, 12, 18, 10, 5), make_local_time(2026, 12, 18, 10, 25));

    // Every placeholder in one text, and one with a format specification.
    ApiController api = config_with({{"all", "{spent_on} {start_time} {end_time} {start_iso} {start_iso_millis}"},
                                     {"minutes", "{duration_minutes:03d}"},
                                     {"hours", "{time_decimal}"}});
    EXPECT_EQ(api.log_time(7, 1.0 / 3, "", when), Json({{"id", 5}}));
    EXPECT_EQ(Json::parse(service.requests().back().body),
              Json({{"all", "2026-12-18 2026-12-18T10:05:00 2026-12-18T10:25:00 2026-12-18T10:05:00+01:00 "
                            "2026-12-18T10:05:00.000+0100"},
                    {"minutes", "020"},
                    {"hours", "0.3333333333333333"}}));

    // A template written before these arguments existed sends what it always did.
    const Json old_body = {{"hours", "{time_decimal:.2f}"}, {"comment", "{comment}"}, {"date", "{date}"}};
    ApiController old = config_with(old_body);
    old.log_time(7, 0.25, "alt", when);
    EXPECT_EQ(Json::parse(service.requests().back().body),
              Json({{"hours", "0.25"}, {"comment", "alt"}, {"date", "{date}"}}));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dayweave
