#include "dense_day.hpp"

#include <chrono>

#include "store/database.hpp"

namespace dayweave::bench {

void seed_dense_day(const std::string& db_path, LocalTime midnight, int manual_entries) {
    using std::chrono::minutes;
    Database d(db_path);
    for (int block = 0; block < 288; ++block) {
        std::string app = "app" + std::to_string(block % 12);
        LocalTime start = midnight + minutes{5 * block};
        d.execute("INSERT INTO activity_events (app_name, window_title, start_time, end_time, exe_path) VALUES (?, ?, ?, ?, ?)",
                  {app, "Fenster " + std::to_string(block) + " mit einem längeren Titel – Größe", format_timestamp(start),
                   format_timestamp(start + minutes{5}), "/usr/bin/" + app});
    }
    for (int e = 0; e < manual_entries; ++e) {
        LocalTime start = midnight + minutes{20 * e};
        d.execute("INSERT INTO manual_events (start_time, end_time, description, externalId, time_entry_id, comment) "
                  "VALUES (?, ?, ?, '1', '1', ?)",
                  {format_timestamp(start), format_timestamp(start + minutes{20}), "#" + std::to_string(e) + " Aufgabe",
                   "Erste Zeile des Kommentars mit Text\nZweite Zeile mit noch mehr Text\nDritte Zeile, die gekürzt wird"});
    }
    d.commit();
}

}  // namespace dayweave::bench
