#pragma once
// dayweave-report: the booked entries of a span of days from the local
// database, one by one or summed per task or per day, as CSV or JSON for a
// time sheet or a spreadsheet. Reads the database only; never creates it.
#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace dayweave::report {

enum class Format { csv, json };
enum class Grouping { entry, task, day };

// One booked entry as the report shows it.
struct ReportEntry {
    std::string date;   // "YYYY-MM-DD" of the start
    std::string start;  // "HH:MM"
    std::string end;    // "HH:MM"; "24:00" for an entry that ends at the next midnight
    std::int64_t minutes = 0;
    std::string task_id;
    std::string description;
    std::string comment;
    std::string time_entry_id;
};

// One line of a summed report: a task (key = its id, label = the description
// of its first entry) or a day (key = the date, label empty).
struct ReportSum {
    std::string key;
    std::string label;
    std::int64_t minutes = 0;
    std::int64_t entries = 0;
};

// The entries booked on the service whose start lies on a day from `from` to
// `to`, both included, by start. Entries still waiting for the service's
// answer to their booking are left out; those waiting for a deletion are in,
// as they still stand on the service. Rows without a readable time are
// skipped and counted in `skipped`. Throws DatabaseError.
std::vector<ReportEntry> booked_entries(const std::string& db_path, std::chrono::year_month_day from,
                                        std::chrono::year_month_day to, std::size_t& skipped);

// Sums per task (in the order of each task's first entry) or per day.
std::vector<ReportSum> sums(const std::vector<ReportEntry>& entries, Grouping by);

// Writes the report with a header line (CSV) or as a list of objects (JSON).
void write_entries(std::ostream& out, const std::vector<ReportEntry>& entries, Format format);
void write_sums(std::ostream& out, const std::vector<ReportSum>& sums, Grouping by, Format format);

// One CSV field per RFC 4180; a text a spreadsheet would take for a formula
// (beginning with "=", "+", "-", "@", a tab or a carriage return) gets a "'"
// in front.
std::string csv_text_field(const std::string& text);

// "0.25": whole minutes as hours, two decimals, always a decimal point.
std::string hours_text(std::int64_t minutes);

// `args` without the program name. Exit status: 0 written, 1 the database
// could not be read, 2 bad arguments.
int run_report_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace dayweave::report
