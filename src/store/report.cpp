#include "store/report.hpp"

#include <charconv>
#include <map>
#include <optional>
#include <ostream>

#include <nlohmann/json.hpp>

#include "common/local_time.hpp"
#include "store/app_config.hpp"
#include "store/database.hpp"

namespace dayweave::report {
namespace {

using std::chrono::year_month_day;

LocalTime midnight(year_month_day day) {
    return LocalTime(std::chrono::local_days(day));
}

// Databases from before the state column are read as they are: the report
// never migrates what it only reads.
bool has_state_column(Database& db) {
    return !db.query("SELECT 1 FROM pragma_table_info('manual_events') WHERE name = 'state'").empty();
}

}  // namespace

std::vector<ReportEntry> booked_entries(const std::string& db_path, year_month_day from, year_month_day to,
                                        std::size_t& skipped) {
    Database db(db_path, Database::Open::read_only);
    std::string sql =
        "SELECT start_time, end_time, externalId, description, comment, time_entry_id FROM manual_events "
        "WHERE start_time >= ? AND start_time < ?";
    if (has_state_column(db)) sql += " AND (state IS NULL OR state = 'deleting')";
    sql += " ORDER BY start_time";
    const LocalTime after_last = midnight(std::chrono::sys_days(to) + std::chrono::days(1));
    std::vector<ReportEntry> entries;
    db.for_each_row(sql, {format_timestamp(midnight(from)), format_timestamp(after_last)}, [&](const SqlRowView& r) {
        const std::optional<LocalTime> start = parse_timestamp(r.text(0));
        const std::optional<LocalTime> end = parse_timestamp(r.text(1));
        if (!start || !end || *end < *start) {
            ++skipped;
            return;
        }
        ReportEntry& e = entries.emplace_back();
        const std::string_view start_text = r.text(0), end_text = r.text(1);
        e.date = start_text.substr(0, 10);
        e.start = start_text.substr(11, 5);
        // The day's last block ends at the next midnight, which a time sheet
        // writes as the end of this day.
        e.end = end_text.substr(0, 10) != start_text.substr(0, 10) && end_text.substr(11) == "00:00:00"
                    ? "24:00"
                    : std::string(end_text.substr(11, 5));
        e.minutes = std::chrono::duration_cast<std::chrono::minutes>(*end - *start).count();
        e.task_id = r.text(2);
        e.description = r.text(3);
        e.comment = r.text(4);
        e.time_entry_id = r.text(5);
    });
    return entries;
}

std::vector<ReportSum> sums(const std::vector<ReportEntry>& entries, Grouping by) {
    std::vector<ReportSum> out;
    std::map<std::string, std::size_t> index;
    for (const ReportEntry& e : entries) {
        const std::string& key = by == Grouping::task ? e.task_id : e.date;
        auto [place, added] = index.try_emplace(key, out.size());
        if (added) out.push_back({key, by == Grouping::task ? e.description : std::string(), 0, 0});
        ReportSum& sum = out[place->second];
        sum.minutes += e.minutes;
        ++sum.entries;
    }
    return out;
}

std::string hours_text(std::int64_t minutes) {
    // Hundredths of an hour, rounded half up, in integers: no locale and no
    // binary fraction decides the digits.
    const std::int64_t hundredths = (minutes * 100 * 2 + 60) / 120;
    std::string digits = std::to_string(hundredths / 100) + ".";
    const std::int64_t rest = hundredths % 100;
    if (rest < 10) digits += "0";
    return digits + std::to_string(rest);
}

std::string csv_text_field(const std::string& text) {
    std::string field = text;
    if (!field.empty() && (field[0] == '=' || field[0] == '+' || field[0] == '-' || field[0] == '@' ||
                           field[0] == '\t' || field[0] == '\r'))
        field.insert(0, "'");
    if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
    std::string quoted = "\"";
    for (char c : field) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

namespace {

// RFC 4180 ends every record, the last one included, with CR LF.
constexpr const char* CSV_LINE_END = "\r\n";

void write_json(std::ostream& out, const nlohmann::ordered_json& list) {
    // Replacing invalid UTF-8 keeps one damaged row from failing the report.
    out << list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
}

}  // namespace

void write_entries(std::ostream& out, const std::vector<ReportEntry>& entries, Format format) {
    if (format == Format::json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const ReportEntry& e : entries)
            list.push_back({{"date", e.date},
                            {"start", e.start},
                            {"end", e.end},
                            {"minutes", e.minutes},
                            {"hours", nlohmann::ordered_json::parse(hours_text(e.minutes))},
                            {"task_id", e.task_id},
                            {"description", e.description},
                            {"comment", e.comment},
                            {"time_entry_id", e.time_entry_id}});
        write_json(out, list);
        return;
    }
    out << "date,start,end,minutes,hours,task_id,description,comment,time_entry_id" << CSV_LINE_END;
    for (const ReportEntry& e : entries) {
        out << e.date << ',' << e.start << ',' << e.end << ',' << e.minutes << ',' << hours_text(e.minutes) << ','
            << csv_text_field(e.task_id) << ',' << csv_text_field(e.description) << ','
            << csv_text_field(e.comment) << ',' << csv_text_field(e.time_entry_id) << CSV_LINE_END;
    }
}

void write_sums(std::ostream& out, const std::vector<ReportSum>& sums, Grouping by, Format format) {
    const bool per_task = by == Grouping::task;
    if (format == Format::json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const ReportSum& s : sums) {
            nlohmann::ordered_json line = per_task
                                              ? nlohmann::ordered_json{{"task_id", s.key}, {"description", s.label}}
                                              : nlohmann::ordered_json{{"date", s.key}};
            line["minutes"] = s.minutes;
            line["hours"] = nlohmann::ordered_json::parse(hours_text(s.minutes));
            line["entries"] = s.entries;
            list.push_back(line);
        }
        write_json(out, list);
        return;
    }
    out << (per_task ? "task_id,description," : "date,") << "minutes,hours,entries" << CSV_LINE_END;
    for (const ReportSum& s : sums) {
        if (per_task)
            out << csv_text_field(s.key) << ',' << csv_text_field(s.label) << ',';
        else
            out << s.key << ',';
        out << s.minutes << ',' << hours_text(s.minutes) << ',' << s.entries << CSV_LINE_END;
    }
}

namespace {

constexpr int EXIT_WRITTEN = 0;
constexpr int EXIT_UNREADABLE = 1;
constexpr int EXIT_BAD_ARGUMENTS = 2;

const char* const USAGE =
    "Aufruf:\n"
    "  dayweave-report --from JJJJ-MM-TT --to JJJJ-MM-TT [--format csv|json] [--by entry|task|day]\n"
    "                  [--db PFAD]\n"
    "\n"
    "  --from, --to  erster und letzter Tag, beide eingeschlossen\n"
    "  --format      csv (Standard; RFC 4180, UTF-8) oder json\n"
    "  --by          entry: jeder gebuchte Eintrag (Standard); task: Summe je Aufgabe;\n"
    "                day: Summe je Tag\n"
    "  --db PFAD     Datenbank (Standard: ~/Dayweave/dayweave_5min.db); wird nur gelesen\n"
    "  --help        zeigt diese Hilfe\n";

struct BadArguments {
    std::string message;
};

std::optional<year_month_day> parse_date(const std::string& text) {
    int y = 0;
    unsigned m = 0, d = 0;
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    auto number = [&](std::size_t at, std::size_t length, auto& value) {
        const char* first = text.data() + at;
        auto [end, ec] = std::from_chars(first, first + length, value);
        return ec == std::errc() && end == first + length;
    };
    if (!number(0, 4, y) || !number(5, 2, m) || !number(8, 2, d)) return std::nullopt;
    const year_month_day day{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
    if (!day.ok()) return std::nullopt;
    return day;
}

struct Options {
    bool help = false;
    std::optional<year_month_day> from, to;
    Format format = Format::csv;
    Grouping by = Grouping::entry;
    std::string db_path;
};

Options parse_options(const std::vector<std::string>& args) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            o.help = true;
            continue;
        }
        const std::size_t equals = a.find('=');
        const std::string name = a.substr(0, equals);
        auto value = [&]() -> std::string {
            if (equals != std::string::npos) return a.substr(equals + 1);
            if (i + 1 >= args.size()) throw BadArguments{name + " braucht einen Wert"};
            return args[++i];
        };
        if (name == "--from" || name == "--to") {
            const std::string text = value();
            std::optional<year_month_day> day = parse_date(text);
            if (!day) throw BadArguments{name + " erwartet ein Datum JJJJ-MM-TT: " + text};
            (name == "--from" ? o.from : o.to) = day;
        } else if (name == "--format") {
            const std::string text = value();
            if (text == "csv") o.format = Format::csv;
            else if (text == "json") o.format = Format::json;
            else throw BadArguments{"--format erwartet csv oder json: " + text};
        } else if (name == "--by") {
            const std::string text = value();
            if (text == "entry") o.by = Grouping::entry;
            else if (text == "task") o.by = Grouping::task;
            else if (text == "day") o.by = Grouping::day;
            else throw BadArguments{"--by erwartet entry, task oder day: " + text};
        } else if (name == "--db") {
            o.db_path = value();
        } else {
            throw BadArguments{"Unbekanntes Argument: " + a};
        }
    }
    if (o.help) return o;
    if (!o.from || !o.to) throw BadArguments{"--from und --to sind nötig"};
    if (std::chrono::sys_days(*o.to) < std::chrono::sys_days(*o.from))
        throw BadArguments{"--to liegt vor --from"};
    return o;
}

}  // namespace

int run_report_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Options o;
    try {
        o = parse_options(args);
    } catch (const BadArguments& bad) {
        err << bad.message << "\n\n" << USAGE;
        return EXIT_BAD_ARGUMENTS;
    }
    if (o.help) {
        out << USAGE;
        return EXIT_WRITTEN;
    }
    const std::string db_path = o.db_path.empty() ? app_config::DB_PATH() : o.db_path;
    std::vector<ReportEntry> entries;
    std::size_t skipped = 0;
    try {
        entries = booked_entries(db_path, *o.from, *o.to, skipped);
    } catch (const std::exception& e) {
        err << "Datenbank nicht lesbar: " << e.what() << "\n";
        return EXIT_UNREADABLE;
    }
    if (skipped > 0)
        err << skipped << (skipped == 1 ? " Zeile" : " Zeilen") << " ohne lesbare Start- oder Endzeit übersprungen.\n";
    if (o.by == Grouping::entry)
        write_entries(out, entries, o.format);
    else
        write_sums(out, sums(entries, o.by), o.by, o.format);
    out.flush();
    return EXIT_WRITTEN;
}

}  // namespace dayweave::report
