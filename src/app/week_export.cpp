#include "app/week_export.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/fs_path.hpp"
#include "store/report.hpp"
#include "store/week_queries.hpp"

namespace dayweave {

std::string week_export_file_name(std::chrono::year_month_day day) {
    const IsoWeek week = iso_week_of(day);
    char name[64];
    std::snprintf(name, sizeof name, "Dayweave-Woche-%04d-%02u.csv", week.year, week.number);
    return name;
}

std::string ask_week_export_path(tk::Interp& ui, const std::string& parent, const std::string& folder,
                                 std::chrono::year_month_day day) {
    using tk::Obj;
    const Obj csv_type = Obj::list({Obj::text("CSV"), Obj::list({Obj::text(".csv")})});
    return ui.call_string({"tk_getSaveFile", "-parent", parent, "-title", EXPORT_DIALOG_TITLE, "-initialdir", folder,
                           "-initialfile", week_export_file_name(day), "-defaultextension", ".csv", "-filetypes",
                           Obj::list({csv_type})});
}

std::size_t write_week_csv(const std::string& db_path, std::chrono::year_month_day day, const std::string& path) {
    const std::chrono::year_month_day monday = monday_of(day);
    const std::chrono::year_month_day sunday{std::chrono::sys_days(monday) + std::chrono::days(6)};
    std::size_t skipped = 0;
    const std::vector<report::ReportEntry> entries = report::booked_entries(db_path, monday, sunday, skipped);
    std::ostringstream text;
    report::write_entries(text, entries, report::Format::csv);
    std::ofstream out(fs_path(path), std::ios::binary | std::ios::trunc);
    if (out) out << text.str();
    if (out) out.close();
    if (!out) throw std::runtime_error("Die Datei \"" + path + "\" konnte nicht geschrieben werden.");
    return skipped;
}

}  // namespace dayweave
