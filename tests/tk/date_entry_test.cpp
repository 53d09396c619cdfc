#include "tk/date_entry.hpp"

#include <gtest/gtest.h>

namespace dayweave::tk {
namespace {

using namespace std::chrono;

year_month_day a_day() { return year{2026} / 3 / 14; }

// The field's font is its first one: the option database names exactly this
// entry, and no other widget takes it from there.
TEST(DateEntryFont, TheGivenFontIsTheEntrysFromTheStartAndNobodyElses) {
    Interp interp;
    const std::string font = "{Segoe UI} 14 bold";
    interp.call({"ttk::frame", ".nav"});
    DateEntry field(interp, ".nav.date", {Obj::text("-font"), Obj::text(font)}, a_day);
    EXPECT_EQ(interp.call_string({"font", "actual", interp.call_string({field.entry(), "cget", "-font"})}),
              interp.call_string({"font", "actual", font}));
    EXPECT_EQ(interp.call_string({"option", "get", field.entry(), "font", "Font"}), font);

    interp.call({"ttk::frame", ".other"});
    interp.call({"ttk::frame", ".other.nav"});
    DateEntry plain(interp, ".other.nav.date", {}, a_day);
    interp.call({"ttk::entry", ".other.e"});
    for (const std::string& entry : {plain.entry(), std::string(".other.e")}) {
        SCOPED_TRACE(entry);
        EXPECT_EQ(interp.call_string({entry, "cget", "-font"}), "TkTextFont");
    }
}

}  // namespace
}  // namespace dayweave::tk
