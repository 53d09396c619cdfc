#pragma once
// "Exportieren…" of the week view: the displayed week's booked entries as a
// CSV file the user picks in Tk's save dialog.
#include <chrono>
#include <string>

#include "tk/tk.hpp"

namespace dayweave {

inline constexpr const char* EXPORT_DIALOG_TITLE = "Woche exportieren";
inline constexpr const char* EXPORT_ERROR_TITLE = "Export fehlgeschlagen";

// What the save dialog offers: "Dayweave-Woche-2026-51.csv" for the ISO week
// holding `day`, named by the year the week belongs to.
std::string week_export_file_name(std::chrono::year_month_day day);

// Tk's save dialog over `parent`, starting in `folder` with the week's file
// name; the chosen path, or "" when the user cancels. Runs a nested event
// loop. GUI thread.
std::string ask_week_export_path(tk::Interp& ui, const std::string& parent, const std::string& folder,
                                 std::chrono::year_month_day day);

// Writes the booked entries of Monday to Sunday of the week holding `day` to
// `path` as CSV, replacing the file. The file is written only once the whole
// week is read, so a failed read leaves an existing file as it was. Throws
// std::runtime_error (a DatabaseError included) with a text for the user.
// Gives how many rows were skipped for lack of readable times.
std::size_t write_week_csv(const std::string& db_path, std::chrono::year_month_day day, const std::string& path);

}  // namespace dayweave
