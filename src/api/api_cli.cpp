#include "api/api_cli.hpp"

#include <strings.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <ostream>

#include "api/http_client.hpp"
#include "api/restapi_controller.hpp"
#include "store/rows.hpp"

namespace dayweave {
namespace {

constexpr int EXIT_RESULT = 0;
constexpr int EXIT_ERROR_RESULT = 1;
constexpr int EXIT_FAULT = 2;
constexpr double MAX_BOOKING_HOURS = 1e6;

const char* const USAGE =
    "Aufruf:\n"
    "  dayweave-api [--config PFAD] [--dry-run [--show-secrets]] search SUCHTEXT\n"
    "  dayweave-api [--config PFAD] [--dry-run [--show-secrets]] log-time AUFGABEN_ID STUNDEN\n"
    "               [--comment TEXT] [--field ID=WERT]... [--date DATUM] [--start HH:MM]\n"
    "  dayweave-api [--config PFAD] [--dry-run [--show-secrets]] delete ZEITEINTRAG_ID\n"
    "\n"
    "  --config PFAD    Konfigurationsdatei (Standard: ~/Dayweave/api_config.json)\n"
    "  --dry-run        zeigt die Anfrage, ohne sie zu senden\n"
    "  --show-secrets   zeigt bei --dry-run die Werte der Header und der Query\n"
    "                   und Benutzer:Passwort in der URL\n"
    "  --field ID=WERT  Wert des Zusatzfelds ID (JSON, sonst Text)\n"
    "  --date DATUM     Tag der Buchung als JJJJ-MM-TT (Standard: heute)\n"
    "  --start HH:MM    Beginn der Buchung (Standard: jetzt, auf 5 Minuten abgerundet);\n"
    "                   das Ende liegt STUNDEN später, auf ganze Minuten gerundet\n"
    "  --help           zeigt diese Hilfe\n";

struct BadArguments {
    std::string message;
};

struct Options {
    bool help = false;
    std::string config_path;
    bool dry_run = false;
    bool show_secrets = false;
    std::optional<std::string> comment;
    std::optional<std::string> date;
    std::optional<std::string> start;
    std::vector<std::pair<std::string, std::string>> fields;
    std::vector<std::string> positional;
};

Options parse_options(const std::vector<std::string>& args) {
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const std::string& name) -> std::string {
            if (a.size() > name.size() && a.compare(0, name.size() + 1, name + "=") == 0) return a.substr(name.size() + 1);
            if (i + 1 >= args.size()) throw BadArguments{name + " braucht einen Wert"};
            return args[++i];
        };
        auto is = [&](const std::string& name) { return a == name || a.rfind(name + "=", 0) == 0; };
        if (a == "--") {
            o.positional.insert(o.positional.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        } else if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (is("--config")) {
            o.config_path = value("--config");
        } else if (a == "--dry-run") {
            o.dry_run = true;
        } else if (a == "--show-secrets") {
            o.show_secrets = true;
        } else if (is("--comment")) {
            o.comment = value("--comment");
        } else if (is("--date")) {
            o.date = value("--date");
        } else if (is("--start")) {
            o.start = value("--start");
        } else if (is("--field")) {
            std::string f = value("--field");
            size_t eq = f.find('=');
            if (eq == std::string::npos || eq == 0) throw BadArguments{"--field erwartet ID=WERT, nicht '" + f + "'"};
            o.fields.emplace_back(f.substr(0, eq), f.substr(eq + 1));
        } else if (a.size() > 1 && a[0] == '-' && !(a[1] >= '0' && a[1] <= '9')) {
            throw BadArguments{"Unbekannte Option '" + a + "'"};
        } else {
            o.positional.push_back(a);
        }
    }
    return o;
}

// As a service gives them: all digits is a number, anything else a text.
Json issue_id_of(const std::string& text) {
    bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    if (!digits) return text;
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    if (errno == ERANGE) return text;
    if (v <= static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(v);
    return static_cast<std::uint64_t>(v);
}

double hours_of(std::string text) {
    for (char& c : text)
        if (c == ',') c = '.';
    char* end = nullptr;
    errno = 0;
    double h = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(h) || h <= 0)
        throw BadArguments{"STUNDEN muss eine positive Dezimalzahl sein, nicht '" + text + "'"};
    return h;
}

Json field_value_of(const std::string& text) {
    try {
        return parse_json(text);
    } catch (const JsonReadError&) {
        return text;
    }
}

// Midnight of the day "2026-12-18" names.
LocalTime day_of(const std::string& text) {
    std::optional<LocalTime> day = text.size() == 10 ? parse_timestamp(text + " 00:00:00") : std::nullopt;
    if (!day) throw BadArguments{"--date erwartet JJJJ-MM-TT, nicht '" + text + "'"};
    return *day;
}

// The time after midnight that "10:05" names.
std::chrono::minutes time_of_day_of(const std::string& text) {
    std::optional<LocalTime> t = text.size() == 5 ? parse_timestamp("2000-01-01 " + text + ":00") : std::nullopt;
    if (!t) throw BadArguments{"--start erwartet HH:MM, nicht '" + text + "'"};
    return std::chrono::floor<std::chrono::minutes>(*t - start_of_day(*t));
}

// The span a booking from the command line stands for, as a drag in the
// window would give it: on --date (today) from --start (the block of now)
// for the hours, ending on a whole minute.
Json time_arguments(const Options& o, double hours, const std::function<LocalTime()>& now) {
    using std::chrono::minutes;
    // Far beyond any booking, and well inside what a time point can hold.
    if (hours > MAX_BOOKING_HOURS) throw BadArguments{"STUNDEN ist zu groß für eine Buchung"};
    const LocalTime current = now();
    const LocalTime day = o.date ? day_of(*o.date) : start_of_day(current);
    minutes after_midnight{};
    if (o.start) {
        after_midnight = time_of_day_of(*o.start);
    } else {
        const minutes since = std::chrono::floor<minutes>(current - start_of_day(current));
        after_midnight = since - since % BLOCK_DURATION_MINUTES;
    }
    const LocalTime start = day + after_midnight;
    return booking_time_arguments(start, start + minutes{std::llround(hours * 60)});
}

void expect_count(const Options& o, size_t n, const std::string& command) {
    if (o.positional.size() != n) throw BadArguments{"Falsche Anzahl Argumente für '" + command + "'"};
}

}  // namespace

namespace {

const char* const MASK = "********";

// The URL with the user part and every query value masked: API keys often
// travel there.
std::string masked_url(const std::string& url) {
    size_t q = url.find('?');
    std::string out = url.substr(0, q);
    if (std::optional<TextRange> user = user_part_of(out)) out.replace(user->start, user->length, MASK);
    if (q == std::string::npos) return out;
    std::string query = url.substr(q + 1);
    out += '?';
    size_t start = 0;
    for (;;) {
        size_t amp = query.find('&', start);
        std::string part = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        size_t eq = part.find('=');
        if (eq != std::string::npos && eq + 1 < part.size()) part = part.substr(0, eq + 1) + MASK;
        out += part;
        if (amp == std::string::npos) break;
        out += '&';
        start = amp + 1;
    }
    return out;
}

}  // namespace

std::string describe_request(const HttpRequest& request, bool show_secrets) {
    std::string out = request.method + " " + (show_secrets ? request.full_url() : masked_url(request.full_url())) + "\n";
    bool has_content_type = false;
    for (const auto& [name, value] : request.headers) {
        if (strcasecmp(name.c_str(), "Content-Type") == 0) has_content_type = true;
        out += name + ": " + (show_secrets || value.empty() ? value : std::string(MASK)) + "\n";
    }
    if (request.body && !has_content_type) out += "Content-Type: application/json\n";
    if (request.body) out += "\n" + request.body->dump(2) + "\n";
    return out;
}

int run_api_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                std::shared_ptr<HttpTransport> transport, const std::function<LocalTime()>& now) {
    Options o;
    std::string endpoint;
    Json call_args;
    try {
        o = parse_options(args);
        if (o.help) {
            out << USAGE;
            return EXIT_RESULT;
        }
        if (o.positional.empty()) throw BadArguments{"Kein Befehl angegeben"};
        const std::string& command = o.positional[0];
        if (command == "search") {
            expect_count(o, 2, command);
            endpoint = "search_issue";
            call_args = {{"query", o.positional[1]}};
        } else if (command == "log-time") {
            expect_count(o, 3, command);
            endpoint = "log_time";
            const double hours = hours_of(o.positional[2]);
            call_args = {{"issue_id", issue_id_of(o.positional[1])},
                         {"time_decimal", hours},
                         {"comment", o.comment.value_or("")}};
            call_args.update(time_arguments(o, hours, now));
            for (const auto& [id, value] : o.fields) call_args["custom_field_" + id] = field_value_of(value);
        } else if (command == "delete") {
            expect_count(o, 2, command);
            endpoint = "delete_time_entry";
            call_args = {{"time_entry_id", o.positional[1]}};
        } else {
            throw BadArguments{"Unbekannter Befehl '" + command + "'"};
        }
        if ((o.comment || !o.fields.empty() || o.date || o.start) && endpoint != "log_time")
            throw BadArguments{"--comment, --field, --date und --start gelten nur für 'log-time'"};
    } catch (const BadArguments& bad) {
        err << "dayweave-api: " << bad.message << "\n\n" << USAGE;
        return EXIT_FAULT;
    }

    try {
        ApiController api(o.config_path, transport);
        if (o.dry_run) {
            out << describe_request(api.prepare(endpoint, call_args), o.show_secrets);
            return EXIT_RESULT;
        }
        ApiResult result;
        if (endpoint == "search_issue") {
            result = api.search_issue(call_args["query"]);
        } else if (endpoint == "delete_time_entry") {
            result = api.delete_time_entry(call_args["time_entry_id"]);
        } else {
            Json extra = call_args;
            for (const char* own : {"issue_id", "time_decimal", "comment"}) extra.erase(own);
            result = api.log_time(call_args["issue_id"], call_args["time_decimal"].get<double>(),
                                  call_args["comment"].get<std::string>(), extra);
        }
        if (is_error_result(result)) {
            const Json& e = (*result)["error"];
            err << (e.is_string() ? e.get<std::string>() : e.dump()) << "\n";
            return EXIT_ERROR_RESULT;
        }
        out << (result ? result->dump(2) : "null") << "\n";
        return EXIT_RESULT;
    } catch (const std::exception& e) {
        err << "dayweave-api: " << e.what() << "\n";
        return EXIT_FAULT;
    }
}

}  // namespace dayweave
