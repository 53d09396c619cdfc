#include <gtest/gtest.h>


#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

#include <tk.h>

#include "common/utf8.hpp"
#include "image/image.hpp"
#include "store/icon_files.hpp"
#include "store/database.hpp"
#include "store/settings_manager.hpp"
#include "support/test_support.hpp"
#include "timeline/auto_column.hpp"
#include "timeline/day_view.hpp"
#include "timeline/manual_column.hpp"
#include "timeline/time_grid.hpp"

namespace dayweave {
namespace {

using namespace std::chrono;
using testing::DiagCapture;

LocalTime at(int h, int m, int d = 7) { return make_local_time(2024, 3, d, h, m); }

// A canvas of a known size on a real Tk display.
class CanvasTest : public ::testing::Test {
protected:
    tk::Interp ui;
    const std::string canvas = ".c";
    void SetUp() override {
        ui.call({"canvas", canvas, "-width", 400, "-height", 600});
        ui.call({"pack", canvas});
        ui.call({"update"});
    }
    std::vector<std::string> items(const std::string& tag_or_id = "all") {
        std::vector<std::string> out;
        for (const tk::Obj& o : ui.call({canvas, "find", "withtag", tag_or_id}).elements()) out.push_back(o.str());
        return out;
    }
    std::string type(const std::string& id) { return ui.call_string({canvas, "type", id}); }
    std::string opt(const std::string& id, const char* name) { return ui.call_string({canvas, "itemcget", id, name}); }
    std::vector<double> coords(const std::string& id) {
        std::vector<double> out;
        for (const tk::Obj& o : ui.call({canvas, "coords", id}).elements()) out.push_back(o.to_double());
        return out;
    }
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (const auto& id : items())
            if (type(id) == "text") out.push_back(opt(id, "-text"));
        return out;
    }
};

TEST(TimeGrid, SnappingAndTimesOfPositions) {
    const std::vector<std::pair<double, double>> snaps = {{0, 10}, {10, 10}, {34.9, 10}, {35, 35}, {7209, 7185}, {-50, 10}, {7210, 7210}};
    for (auto [y, snapped] : snaps) EXPECT_DOUBLE_EQ(snap_y_to_block(y), snapped) << y;
    const year_month_day day{year{2024} / 3 / 7};
    const std::vector<std::pair<double, std::string>> times = {
        {0, "2024-03-07 00:00:00"},    {14.99, "2024-03-07 00:00:00"}, {15, "2024-03-07 00:01:00"},
        {35, "2024-03-07 00:05:00"},   {7185, "2024-03-07 23:55:00"},  {7210, "2024-03-08 00:00:00"},
        {7215, "2024-03-08 00:01:00"}, {-3, "2024-03-07 00:00:00"}};
    for (const auto& [y, text] : times) EXPECT_EQ(format_timestamp(y_to_datetime(y, day)), text) << y;
    EXPECT_EQ(time_to_y(make_local_time(2024, 3, 7, 23, 0, 59)), 6910);
}

TEST_F(CanvasTest, GridHas576ItemsInOrderAndNothingAt24) {
    ui.call({canvas, "create", "rectangle", 0, 0, 5, 5});  // an earlier drawing goes
    _draw_time_axis_and_grid(ui, canvas, 400);
    std::vector<std::string> all = items();
    ASSERT_EQ(all.size(), 576u);
    EXPECT_EQ(type(all[0]), "line");
    EXPECT_EQ(coords(all[0]), (std::vector<double>{60, 10, 400, 10}));
    EXPECT_EQ(opt(all[0], "-fill"), "#888888");
    EXPECT_EQ(opt(all[1], "-text"), "00:00");
    EXPECT_EQ(opt(all[1], "-anchor"), "e");
    EXPECT_EQ(coords(all[1]), (std::vector<double>{55, 10}));
    EXPECT_EQ(coords(all[2]), (std::vector<double>{65, 35, 400, 35}));
    EXPECT_EQ(opt(all[2], "-dash"), "2 4");
    EXPECT_EQ(opt(all[3], "-text"), "00:05");
    EXPECT_EQ(opt(all[3], "-fill"), "gray");
    int hour_lines = 0, dashed = 0;
    double lowest = 0;
    for (const auto& id : all) {
        if (type(id) != "line") continue;
        (opt(id, "-dash").empty() ? hour_lines : dashed)++;
        lowest = std::max(lowest, coords(id)[1]);
    }
    EXPECT_EQ(hour_lines, 24);
    EXPECT_EQ(dashed, 264);
    EXPECT_EQ(lowest, 7185);
    EXPECT_EQ(texts().back(), "23:55");
}

ActivityEvent rec(const std::string& app, int h, int m, const std::string& title = "T") {
    return {app, title, at(h, m), at(h, m) + minutes{5}, std::nullopt};
}

TEST(MergeBlocks, RunsOfOneWindowMergeAndGapsSplit) {
    EXPECT_TRUE(_merge_blocks({}).empty());
    auto blocks = _merge_blocks({rec("A", 9, 0), rec("A", 9, 5), rec("B", 9, 10), rec("A", 9, 15)});
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].app, "A");
    EXPECT_EQ(blocks[0].duration, 10);
    EXPECT_EQ(blocks[1].app, "B");
    EXPECT_EQ(blocks[2].duration, 5);
    blocks = _merge_blocks({rec("A", 9, 0), rec("A", 9, 5), rec("A", 9, 15)});
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(format_timestamp(blocks[1].start_time), "2024-03-07 09:15:00");
    // Same app, other title; names compare with case.
    EXPECT_EQ(_merge_blocks({rec("A", 9, 0, "x"), rec("A", 9, 5, "y")}).size(), 2u);
    EXPECT_EQ(_merge_blocks({rec("A", 9, 0), rec("a", 9, 5)}).size(), 2u);
}

// An absence is one block although its title counts the minutes up; a gap
// or another application still ends it.
TEST(MergeBlocks, AnAbsenceIsOneBlockWhateverItsTitlesCount) {
    auto blocks = _merge_blocks({rec(AWAY_APP_NAME, 12, 0, "Keine Eingabe seit 10 min"),
                                 rec(AWAY_APP_NAME, 12, 5, "Keine Eingabe seit 15 min"),
                                 rec(AWAY_APP_NAME, 12, 10, "Keine Eingabe seit 20 min"),
                                 rec("A", 12, 15), rec(AWAY_APP_NAME, 12, 20, "Keine Eingabe seit 10 min"),
                                 rec(AWAY_APP_NAME, 12, 30, "Keine Eingabe seit 20 min")});
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[0].duration, 15);
    EXPECT_EQ(blocks[0].title, "Keine Eingabe seit 10 min");
    EXPECT_EQ(blocks[1].app, "A");
    EXPECT_EQ(blocks[2].duration, 5);
    EXPECT_EQ(blocks[3].duration, 5);
}

TEST_F(CanvasTest, AutoBlocksColourPerAppTitlesAndIcons) {
    std::vector<MergedBlock> blocks;
    for (int i = 0; i < 11; ++i)
        blocks.push_back({"app" + std::to_string(i), "Titel", at(i, 0), 5, std::nullopt});
    blocks.push_back({"app1", "Größenänderung 😀 und ein sehr langer Titel, der weitergeht", at(12, 0), 75, std::nullopt});
    std::string icon = ui.call_string({"image", "create", "photo", "-width", 16, "-height", 16});
    draw_auto_column(ui, canvas, 400, blocks, [&](const std::string& app) { return app == "app0" ? icon : ""; });
    std::vector<std::string> fills, image_ids;
    for (const auto& id : items()) {
        if (type(id) == "rectangle") fills.push_back(opt(id, "-fill"));
        if (type(id) == "image") image_ids.push_back(id);
    }
    ASSERT_EQ(fills.size(), 12u);
    EXPECT_EQ(fills[0], "#4e79a7");
    EXPECT_EQ(fills[1], "#f28e2b");
    EXPECT_EQ(fills[10], "#4e79a7");  // the eleventh app wraps around
    EXPECT_EQ(fills[11], "#f28e2b");  // app1 keeps its colour
    ASSERT_EQ(image_ids.size(), 1u);
    EXPECT_EQ(coords(image_ids[0]), (std::vector<double>{80, 23}));
    auto all = items();
    EXPECT_EQ(coords(all[0]), (std::vector<double>{70, 10, 390, 35}));
    // app0 has an icon: its title starts at 102; app1's at 80.
    EXPECT_EQ(coords(all[2])[0], 102);
    EXPECT_EQ(coords(all[5])[0], 80);
    std::vector<std::string> t = texts();
    EXPECT_EQ(t.back(), "1.25h");
    EXPECT_EQ(t[t.size() - 2], "Größenänderung 😀 und ein sehr langer Tit");  // 40 characters
    EXPECT_EQ(t[1], "0.08h");
}

// Away time is grey and has no icon; the applications around it get the
// palette colours they would get without it.
TEST_F(CanvasTest, AwayBlocksAreGreyWithoutIconAndTakeNoPaletteColour) {
    const std::vector<MergedBlock> blocks = {
        {"Abwesend", "Keine Eingabe seit 10 min", at(8, 0), 5, std::nullopt},
        {"app0", "Titel", at(9, 0), 5, std::nullopt},
        {"Abwesend", "Keine Eingabe seit 15 min", at(9, 5), 5, std::nullopt},
        {"app1", "Titel", at(9, 10), 5, std::nullopt},
    };
    std::string icon = ui.call_string({"image", "create", "photo", "-width", 16, "-height", 16});
    std::vector<std::string> looked_up;
    const std::size_t used = draw_auto_column(ui, canvas, 400, blocks, [&](const std::string& app) {
        looked_up.push_back(app);
        return icon;
    });
    std::vector<std::string> fills, title_lefts;
    int images = 0;
    for (const auto& id : items()) {
        if (type(id) == "rectangle") fills.push_back(opt(id, "-fill"));
        if (type(id) == "image") ++images;
        if (type(id) == "text" && opt(id, "-anchor") == "nw") title_lefts.push_back(std::to_string(int(coords(id)[0])));
    }
    EXPECT_EQ(fills, (std::vector<std::string>{"#5a5a5a", "#4e79a7", "#5a5a5a", "#f28e2b"}));
    EXPECT_EQ(used, 2u);
    EXPECT_EQ(looked_up, (std::vector<std::string>{"app0", "app1"}));
    EXPECT_EQ(images, 2);
    EXPECT_EQ(title_lefts, (std::vector<std::string>{"80", "102", "80", "102"}));
    EXPECT_EQ(texts()[0], "Keine Eingabe seit 10 min");
}

TEST_F(CanvasTest, ManualEntriesTagsTotalsAndComments) {
    int linespace = static_cast<int>(ui.call_int({"font", "metrics", FONT_BOLD, "-linespace"}));
    std::vector<ManualEvent> rows = {
        {1, at(9, 0), at(9, 10), "#1 Kurz", "1", "", "ein Kommentar"},
        {2, at(10, 0), at(11, 5), "#2 Lang", "2", "", "  \n\t "},
        {3, at(12, 0), at(12, 5), "#3 Fünf", "3", "", "nie zu sehen"},
        {4, at(23, 55), make_local_time(2024, 3, 8, 0, 0), "#4 Spät", "4", "", ""},
    };
    double total = draw_manual_column(ui, canvas, 400, rows, linespace);
    EXPECT_DOUBLE_EQ(total, 10 + 65 + 5 + 5);
    EXPECT_EQ(day_total_text(total), "(1.42h)");
    EXPECT_EQ(day_total_text(75), "(1.25h)");
    EXPECT_EQ(day_total_text(0), "(0.00h)");
    EXPECT_EQ(items("manual_event_1").size(), 4u);  // rectangle, description, length, comment
    EXPECT_EQ(items("manual_event_2").size(), 3u);  // a blank comment draws nothing
    EXPECT_EQ(items("manual_event_3").size(), 3u);  // five minutes: no room for a comment
    for (const auto& id : items())
        EXPECT_EQ(ui.call({canvas, "gettags", id}).elements().size(), 1u);
    auto e1 = items("manual_event_1");
    EXPECT_EQ(opt(e1[0], "-activefill"), "#f7ae67");
    EXPECT_EQ(opt(e1[2], "-text"), "0.17h");
    EXPECT_EQ(opt(items("manual_event_2")[2], "-text"), "1.08h");
    EXPECT_EQ(coords(e1[3]), (std::vector<double>{80, 2710.0 + 5 + linespace + 5}));
    auto e4 = items("manual_event_4");
    EXPECT_EQ(coords(e4[0]), (std::vector<double>{70, 7185, 390, 7210}));
}

// An entry whose booking or deletion the service never answered is drawn
// hatched and says so before its description; a settled one is solid.
TEST_F(CanvasTest, UnsettledEntriesAreHatchedAndSaySo) {
    int linespace = static_cast<int>(ui.call_int({"font", "metrics", FONT_BOLD, "-linespace"}));
    std::vector<ManualEvent> rows = {
        {1, at(9, 0), at(9, 10), "[#1] Gebucht", "1", "", "", EntryState::confirmed},
        {2, at(10, 0), at(10, 10), "[#2] Gesendet", "2", "", "", EntryState::pending},
        {3, at(11, 0), at(11, 10), "[#3] Gelöscht", "3", "", "", EntryState::deleting},
    };
    draw_manual_column(ui, canvas, 400, rows, linespace);
    struct Case {
        const char* tag;
        std::string stipple, description;
    };
    const Case cases[] = {
        {"manual_event_1", "", "[#1] Gebucht"},
        {"manual_event_2", tk::hatch_bitmap(ui), "Buchung unbestätigt: [#2] Gesendet"},
        {"manual_event_3", tk::hatch_bitmap(ui), "Löschung unbestätigt: [#3] Gelöscht"},
    };
    for (const Case& c : cases) {
        auto entry = items(c.tag);
        ASSERT_EQ(entry.size(), 3u) << c.tag;
        EXPECT_EQ(opt(entry[0], "-stipple"), c.stipple) << c.tag;
        EXPECT_EQ(opt(entry[1], "-text"), c.description) << c.tag;
    }
}

// The first bitmap a thread defines makes Tk set up its bitmap table, for
// which it builds and drops a whole interpreter: a quarter of a megabyte of
// heap that stays. A day without unsettled entries must not pay for the
// hatch it does not show. Tk keeps that table per thread, so a thread of its
// own starts as the program does; Tk refuses to define a name twice, which
// tells whether the drawing defined it.
TEST(ManualColumnHatch, DefinedOnlyOnceAnUnsettledEntryIsDrawn) {
    const char* const hatch_name = "dayweave_hatch";
    static constexpr unsigned char bits[8] = {};
    struct Case {
        EntryState state;
        bool defined;
    };
    for (const Case c : {Case{EntryState::confirmed, false}, Case{EntryState::pending, true}}) {
        bool defined = false;
        std::string stipple;
        std::thread([&] {
            {
                tk::Interp ui;
                ui.call({"canvas", ".c", "-width", 400, "-height", 600});
                const int linespace = static_cast<int>(ui.call_int({"font", "metrics", FONT_BOLD, "-linespace"}));
                draw_manual_column(ui, ".c", 400, {{1, at(9, 0), at(9, 10), "[#1] Eintrag", "1", "", "", c.state}},
                                   linespace);
                stipple = ui.call_string({".c", "itemcget", "manual_event_1", "-stipple"});
                defined = Tk_DefineBitmap(ui.raw(), Tk_GetUid(hatch_name), bits, 8, 8) != TCL_OK;
            }
            // Tcl keeps its memory cache per thread until the thread says it ends.
            Tcl_FinalizeThread();
        }).join();
        EXPECT_EQ(defined, c.defined) << static_cast<int>(c.state);
        EXPECT_EQ(stipple, c.defined ? hatch_name : "") << static_cast<int>(c.state);
    }
}

TEST_F(CanvasTest, WrappingShortensAtBlanksUntilItFits) {
    int linespace = static_cast<int>(ui.call_int({"font", "metrics", FONT_BOLD, "-linespace"}));
    std::vector<tk::Obj> options{tk::Obj::text("-anchor"), tk::Obj::text("nw"), tk::Obj::text("-font"),
                                 tk::Obj::text(FONT_BOLD)};
    // Room for one line.
    double bottom = 100 + linespace + 1;
    long long width = ui.call_int({"font", "measure", FONT_BOLD, "alpha beta"}) - 1;  // "alpha beta..." needs two lines
    auto item = draw_wrapped_and_truncated_text(ui, canvas, 0, 100, "alpha beta gamma", static_cast<double>(width), bottom, options);
    ASSERT_TRUE(item);
    EXPECT_EQ(opt(std::to_string(*item), "-text"), "alpha...");
    EXPECT_EQ(items().size(), 1u);  // trials are deleted

    // Without blanks: five characters go in the first pass, six in each
    // further one. At a wrap width of one pixel every character takes a line
    // of its own, so each trial is one line shorter per character; the limit
    // is the bottom of the trial that must be the first to fit.
    const std::string letters = "abcdefghijklmnopqrstuvwxyz";
    auto bottom_of = [&](const std::string& text) {
        long long probe = ui.call_int({canvas, "create", "text", 0, 100, "-text", text, "-width", 1, "-anchor", "nw",
                                       "-font", FONT_BOLD});
        double bottom = ui.call({canvas, "bbox", probe}).elements().at(3).to_double();
        ui.call({canvas, "delete", probe});
        return bottom;
    };
    const std::vector<size_t> kept_letters = {21, 15, 9, 3};  // after one, two, three and four passes
    for (size_t pass = 0; pass < kept_letters.size(); ++pass) {
        const std::string expected = letters.substr(0, kept_letters[pass]) + "...";
        const double limit = bottom_of(expected);
        // The trial before it must not have fitted, or the case shows nothing.
        const std::string previous = pass == 0 ? letters : letters.substr(0, kept_letters[pass - 1]) + "...";
        ASSERT_GT(bottom_of(previous), limit) << pass;
        ui.call({canvas, "delete", "all"});
        item = draw_wrapped_and_truncated_text(ui, canvas, 0, 100, letters, 1, limit, options);
        ASSERT_TRUE(item) << pass;
        EXPECT_EQ(opt(std::to_string(*item), "-text"), expected) << pass;
        EXPECT_EQ(items().size(), 1u) << pass;
    }

    // A text that fits stays whole.
    ui.call({canvas, "delete", "all"});
    item = draw_wrapped_and_truncated_text(ui, canvas, 0, 100, "kurz", 300, 1000, options);
    ASSERT_TRUE(item);
    EXPECT_EQ(opt(std::to_string(*item), "-text"), "kurz");
    // Tk gives an empty text the box of one empty line: it stays, as it is.
    ui.call({canvas, "delete", "all"});
    item = draw_wrapped_and_truncated_text(ui, canvas, 0, 100, "", 300, 1000, options);
    ASSERT_TRUE(item);
    EXPECT_EQ(opt(std::to_string(*item), "-text"), "");
    EXPECT_EQ(items().size(), 1u);
    // An item the canvas reports no box for (a hidden one) gives nothing and is deleted.
    ui.call({canvas, "delete", "all"});
    std::vector<tk::Obj> hidden = options;
    hidden.push_back(tk::Obj::text("-state"));
    hidden.push_back(tk::Obj::text("hidden"));
    EXPECT_FALSE(draw_wrapped_and_truncated_text(ui, canvas, 0, 100, "versteckt", 300, 1000, hidden));
    EXPECT_TRUE(items().empty());

    // Not even "..." fits: drawn all the same.
    ui.call({canvas, "delete", "all"});
    item = draw_wrapped_and_truncated_text(ui, canvas, 0, 100, "eins zwei", 300, 101, options);
    ASSERT_TRUE(item);
    EXPECT_EQ(opt(std::to_string(*item), "-text"), "...");
}

// Whether `text`, drawn at (0, 100) with that wrap width and those options,
// ends by `limit`; the item is deleted again.
bool fits_when_drawn(tk::Interp& ui, const std::string& canvas, const std::string& text, double width, double limit,
                     const std::vector<tk::Obj>& options) {
    std::vector<tk::Obj> words{tk::Obj::text(canvas), tk::Obj::text("create"), tk::Obj::text("text"),
                               tk::Obj::integer(0),   tk::Obj::integer(100),  tk::Obj::text("-text"),
                               tk::Obj::text(text),   tk::Obj::text("-width"), tk::Obj::real(width)};
    words.insert(words.end(), options.begin(), options.end());
    const tk::Obj item = ui.call(words);
    const double bottom = ui.call({canvas, "bbox", item}).elements().at(3).to_double();
    ui.call({canvas, "delete", item});
    return bottom <= limit;
}

// The shortening as it was first written, one step at a time with each
// trial drawn and measured: the reference the halving must agree with.
std::string shortened_step_by_step(tk::Interp& ui, const std::string& canvas, const std::string& text, double width,
                                   double limit, const std::vector<tk::Obj>& options) {
    auto fits = [&](const std::string& t) { return fits_when_drawn(ui, canvas, t, width, limit, options); };
    if (fits(text)) return text;
    std::u32string c = utf8_to_u32(text);
    for (;;) {
        if (c.size() >= 3 && c.compare(c.size() - 3, 3, U"...") == 0) c.erase(c.size() >= 4 ? c.size() - 4 : 0);
        if (size_t blank = c.rfind(U' '); blank != std::u32string::npos) c.erase(blank);
        else c.erase(c.size() >= 5 ? c.size() - 5 : 0);
        if (c.empty()) return "...";
        c += U"...";
        if (fits(u32_to_utf8(c))) return u32_to_utf8(c);
    }
}

TEST_F(CanvasTest, WrappingByHalvingGivesWhatShorteningStepByStepGives) {
    const int linespace = static_cast<int>(ui.call_int({"font", "metrics", FONT_BOLD, "-linespace"}));
    const std::vector<tk::Obj> options{tk::Obj::text("-anchor"), tk::Obj::text("nw"), tk::Obj::text("-font"),
                                       tk::Obj::text(FONT_BOLD)};
    std::string words, letters;
    for (int i = 0; i < 40; ++i) words += "wort" + std::to_string(i) + (i % 7 == 6 ? "  " : " ");
    for (int i = 0; i < 300; ++i) letters += static_cast<char>('a' + i % 26);
    const std::vector<std::string> texts = {
        "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda",
        "abcdefghijklmnopqrstuvwxyz",
        "Ende mit drei Punkten...",
        "...",
        "ab...",
        "a b c d e f g h i j k l m n o p q r s t",
        " vorne leer und dann Text",
        "Erste Zeile\nZweite Zeile mit mehr Text\nDritte Zeile, die gekürzt wird",
        "Größenänderung äöü ß 😀 日本語のテキストは改行なしで続きます 終わり",
        words,
        letters,
    };
    int cases = 0, shortened = 0;
    for (const std::string& text : texts) {
        for (double width : {1.0, 45.0, 160.0}) {
            for (int lines = 0; lines <= 4; ++lines) {
                const double limit = 100 + lines * linespace + 1;
                ui.call({canvas, "delete", "all"});
                const std::string expected = shortened_step_by_step(ui, canvas, text, width, limit, options);
                auto item = draw_wrapped_and_truncated_text(ui, canvas, 0, 100, text, width, limit, options);
                ASSERT_TRUE(item) << text << " " << width << " " << lines;
                EXPECT_EQ(opt(std::to_string(*item), "-text"), expected) << text << " " << width << " " << lines;
                EXPECT_EQ(items().size(), 1u) << text;  // every other trial is deleted
                ++cases;
                if (expected != text) ++shortened;
            }
        }
    }
    // The table must exercise the shortening, not only texts that fit.
    EXPECT_GT(shortened, cases / 2);
}

// The first trial that fits among those shortening step by step makes, each
// drawn and measured, found by halving: for texts too long to go through
// step by step. Relies on a longer trial never taking fewer lines, which
// the test above checks against the steps themselves.
std::string shortened_by_halving(tk::Interp& ui, const std::string& canvas, const std::string& text, double width,
                                 double limit, const std::vector<tk::Obj>& options) {
    auto fits = [&](const std::string& t) { return fits_when_drawn(ui, canvas, t, width, limit, options); };
    if (fits(text)) return text;
    std::vector<std::size_t> kept;  // the trials' kept characters, as the steps make them
    std::u32string c = utf8_to_u32(text);
    const std::u32string whole = c;
    for (;;) {
        if (c.size() >= 3 && c.compare(c.size() - 3, 3, U"...") == 0) c.erase(c.size() >= 4 ? c.size() - 4 : 0);
        if (size_t blank = c.rfind(U' '); blank != std::u32string::npos) c.erase(blank);
        else c.erase(c.size() >= 5 ? c.size() - 5 : 0);
        if (c.empty()) break;
        kept.push_back(c.size());
        c += U"...";
    }
    std::size_t low = 0, high = kept.size();  // the first fitting trial lies in [low, high)
    while (low < high) {
        const std::size_t mid = (low + high) / 2;
        if (fits(u32_to_utf8(whole.substr(0, kept[mid])) + "...")) high = mid;
        else low = mid + 1;
    }
    return low < kept.size() ? u32_to_utf8(whole.substr(0, kept[low])) + "..." : "...";
}

TEST_F(CanvasTest, FittingLaysATextOutAtMostTwiceAndGivesWhatTheStepsGive) {
    const int linespace = static_cast<int>(ui.call_int({"font", "metrics", FONT_BOLD, "-linespace"}));
    const std::vector<tk::Obj> options{tk::Obj::text("-anchor"), tk::Obj::text("nw"), tk::Obj::text("-font"),
                                       tk::Obj::text(FONT_BOLD)};
    auto repeated = [](const std::string& piece, std::size_t characters) {
        std::string out;
        while (code_point_count(out) < characters) out += piece;
        return std::string(first_code_points(out, characters));
    };
    const std::string exact = "genau so lang wie der Platz";
    struct Case {
        std::string name;
        std::string text;
        double width;
    };
    const std::vector<Case> cases = {
        {"kurz", "kurz", 300},
        {"genau passend", exact, static_cast<double>(ui.call_int({"font", "measure", FONT_BOLD, exact}))},
        {"Wörter", "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda my ny xi omikron pi", 160},
        {"ein langes Wort", "kurz " + repeated("abcdefghij", 300) + " Ende", 160},
        {"20000 in Wörtern", repeated("abcdefg ", 20000), 300},
        {"20000 ohne Blank", repeated("abcdefghijklmnopqrstuvwxyz", 20000), 300},
        {"20000 mehrbytig", repeated("Größe äöü 日本語のテキスト 😀 ", 20000), 300},
        {"20000 mit Zeilenumbrüchen", repeated("Zeile mit etwas Text\n", 20000), 300},
        {"20000 Blanks und Text", repeated(" ", 10000) + repeated("wort ", 10000), 300},
        {"endet mit drei Punkten", repeated("Text und ", 2000) + "...", 300},
    };
    int shortened = 0;
    for (const Case& c : cases) {
        for (int lines = 0; lines <= 5; lines += (lines == 0 ? 1 : 2)) {
            SCOPED_TRACE(c.name + ", " + std::to_string(lines) + " Zeilen");
            const double limit = 100 + lines * linespace + (c.name == "genau passend" ? 0 : 1);
            ui.call({canvas, "delete", "all"});
            const std::string expected = shortened_by_halving(ui, canvas, c.text, c.width, limit, options);
            // Item ids only grow: those made between two marks are the layouts.
            const long long before = ui.call_int({canvas, "create", "line", 0, 0, 1, 1});
            auto item = draw_wrapped_and_truncated_text(ui, canvas, 0, 100, c.text, c.width, limit, options);
            const long long after = ui.call_int({canvas, "create", "line", 0, 0, 1, 1});
            ASSERT_TRUE(item);
            EXPECT_EQ(opt(std::to_string(*item), "-text"), expected);
            EXPECT_LE(after - before - 1, 2);
            EXPECT_EQ(items().size(), 3u);  // the two marks and the text: every other layout is deleted
            if (expected != c.text) ++shortened;
        }
    }
    EXPECT_GT(shortened, 20);  // the table must exercise the shortening
}

TEST_F(CanvasTest, ACommentOfUnicodeWhiteSpaceDrawsNoCommentItem) {
    const int linespace = static_cast<int>(ui.call_int({"font", "metrics", FONT_BOLD, "-linespace"}));
    std::vector<ManualEvent> rows;
    const std::vector<std::string> comments = {"\u00a0\u2003\u3000", " \t\n\u2028\u00a0", "\u3000x\u3000", "\xff"};
    for (size_t i = 0; i < comments.size(); ++i)
        rows.push_back({static_cast<std::int64_t>(i + 1), at(static_cast<int>(i) + 1, 0),
                        at(static_cast<int>(i) + 1, 30), "Aufgabe", "1", "", comments[i]});
    draw_manual_column(ui, canvas, 400, rows, linespace);
    EXPECT_EQ(items("manual_event_1").size(), 3u);  // rectangle, description, length
    EXPECT_EQ(items("manual_event_2").size(), 3u);
    EXPECT_EQ(items("manual_event_3").size(), 4u);  // a visible character: the comment is drawn
    EXPECT_EQ(opt(items("manual_event_3")[3], "-text"), "\u3000x\u3000");
    EXPECT_EQ(items("manual_event_4").size(), 4u);  // a byte that is not UTF-8 counts as text
}

class DayDrawing : public CanvasTest {
protected:
    testing::TempHome home;
    std::string db_path = home.path() + "/day.db";
    DayCanvases canvases{".a", ".c", "::total"};
    ShownLook shown;
    void SetUp() override {
        CanvasTest::SetUp();
        ui.call({"canvas", ".a", "-width", 300, "-height", 600, "-highlightthickness", 0});
        ui.call({"pack", ".a"});
        ui.call({"update"});
        settings_manager::setup_database(db_path);
    }
    // One redraw of `day` from the test's database file.
    bool draw(const DayCanvases& on, year_month_day day, LocalTime now, const IconLookup& icons = {}) {
        DayReader rows(db_path, day);
        return draw_day(ui, on, rows, now, icons, shown);
    }
    void insert_activity(const std::string& app, LocalTime start) {
        Database db(db_path);
        db.execute("INSERT INTO activity_events (app_name, window_title, start_time, end_time) VALUES (?, ?, ?, ?)",
                   {app, "Fenster", format_timestamp(start), format_timestamp(start + minutes{5})});
        db.commit();
    }
};

TEST_F(DayDrawing, DrawsTheDayWithItsRecordsTotalLineAndScrollRegion) {
    insert_activity("A", at(0, 0));
    insert_activity("A", at(23, 55));
    insert_activity("B", at(0, 0, 8));  // the next day
    LocalTime now = make_local_time(2024, 3, 7, 10, 3, 20.5);
    ASSERT_TRUE(draw(canvases, year_month_day{year{2024} / 3 / 7}, now));
    int rects = 0;
    for (const tk::Obj& id : ui.call({".a", "find", "all"}).elements())
        rects += ui.call_string({".a", "type", id}) == "rectangle";
    EXPECT_EQ(rects, 2);
    EXPECT_EQ(ui.call_string({"set", "::total"}), "(0.00h von 0.17h) · 0.17h offen");
    auto line = ui.call({".a", "find", "withtag", "now_line"}).elements();
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(ui.call_string({".a", "coords", line[0]}), "0.0 3025.0 300.0 3025.0");
    EXPECT_EQ(ui.call({".c", "find", "withtag", "now_line"}).elements().size(), 1u);
    EXPECT_EQ(ui.call_string({".a", "cget", "-scrollregion"}), "0 0 300 7220");
    // The line lies above everything else.
    EXPECT_EQ(ui.call({".a", "find", "all"}).elements().back().str(), line[0].str());

    // Another day: no line.
    ASSERT_TRUE(draw(canvases, year_month_day{year{2024} / 3 / 6}, now));
    EXPECT_TRUE(ui.call({".a", "find", "withtag", "now_line"}).elements().empty());
}

// What a drawing reports it shows is what the next redraw holds while it
// clears the canvases: blocks with the palette colours they use (the first
// ones, at most all of them), entries and the current-time line.
TEST_F(DayDrawing, ADrawingReportsWhatItShowsBesidesTheGrid) {
    struct Case {
        const char* what;
        int applications;
        bool entry, today;
        ShownLook expected;
    };
    const Case cases[] = {
        {"an empty day gone by", 0, false, false, {0, false, false}},
        {"a record", 1, false, false, {1, false, false}},
        {"three applications", 3, false, false, {3, false, false}},
        {"more applications than colours", 12, false, false, {PALETTE.size(), false, false}},
        {"an entry", 0, true, false, {0, true, false}},
        {"today, empty", 0, false, true, {0, false, true}},
        {"today with both", 1, true, true, {1, true, true}},
    };
    const LocalTime now = make_local_time(2024, 3, 9, 10, 0);
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const year_month_day day{year{2024} / 3 / (c.today ? 9 : 1 + i)};
        LocalTime midnight{local_days{day}.time_since_epoch()};
        for (int a = 0; a < c.applications; ++a)
            insert_activity("app" + std::to_string(a), midnight + hours{9} + minutes{5 * a});
        if (c.entry) {
            Database db(db_path);
            db.execute("INSERT INTO manual_events (start_time, end_time, description, externalId, time_entry_id, "
                       "comment) VALUES (?, ?, '#1 Aufgabe', '1', '1', '')",
                       {format_timestamp(midnight + hours{9}), format_timestamp(midnight + hours{10})});
            db.commit();
        }
        shown = {7, true, true};  // whatever the drawing before showed
        ASSERT_TRUE(draw(canvases, day, now));
        EXPECT_EQ(shown.block_colors, c.expected.block_colors);
        EXPECT_EQ(shown.entries, c.expected.entries);
        EXPECT_EQ(shown.now_line, c.expected.now_line);
    }
}

TEST_F(DayDrawing, NarrowCanvasDrawsNothingAndABrokenDatabaseFailsAfterTheFrame) {
    ui.call({"pack", "forget", ".a"});
    ui.call({"canvas", ".z", "-width", 1, "-height", 1});
    DayCanvases narrow{".z", ".c", "::total"};
    ui.call({"update"});
    EXPECT_FALSE(draw(narrow, year_month_day{year{2024} / 3 / 7}, at(10, 0)));
    EXPECT_TRUE(ui.call({".c", "find", "all"}).elements().empty());
    EXPECT_EQ(ui.call_string({".c", "cget", "-scrollregion"}), "");

    // The grid comes before the connection: a file that is no database
    // fails the redraw after both grids are drawn, and the view still gets
    // its current-time line and the scroll region of the whole day.
    ui.call({"pack", ".a"});
    ui.call({"update"});
    testing::write_file(db_path, "keine Datenbank, nur Text, lang genug für den Kopf einer Datei......");
    EXPECT_THROW(draw(canvases, year_month_day{year{2024} / 3 / 7}, at(10, 0)), DatabaseError);
    EXPECT_EQ(ui.call({".a", "find", "all"}).elements().size(), 577u);
    EXPECT_EQ(ui.call({".c", "find", "all"}).elements().size(), 577u);
    EXPECT_EQ(ui.call({".a", "find", "withtag", "now_line"}).elements().size(), 1u);
    EXPECT_EQ(ui.call_string({".a", "cget", "-scrollregion"}), "0 0 300 7220");
    EXPECT_EQ(ui.call_string({".c", "cget", "-scrollregion"}),
                      "0 0 " + ui.call_string({"winfo", "width", ".c"}) + " 7220");
}

// Rows whose times are NULL or unreadable, as an older file, another tool or
// a damaged page leaves them: the manual table without its NOT NULL.
class DayDrawingOfBadRows : public DayDrawing {
protected:
    void SetUp() override {
        DayDrawing::SetUp();
        Database db(db_path);
        db.execute("DROP TABLE manual_events");
        db.execute("CREATE TABLE manual_events (id INTEGER PRIMARY KEY AUTOINCREMENT, start_time DATETIME, "
                   "end_time DATETIME, description TEXT, externalId TEXT, time_entry_id TEXT, comment TEXT, state TEXT)");
        db.commit();
    }
    void row(const char* table, const SqlValue& start, const SqlValue& end) {
        Database db(db_path);
        if (std::string(table) == "activity_events")
            db.execute("INSERT INTO activity_events (app_name, window_title, start_time, end_time) "
                       "VALUES ('A', 'Fenster', ?, ?)",
                       {start, end});
        else
            db.execute("INSERT INTO manual_events (start_time, end_time, description, externalId, time_entry_id, "
                       "comment) VALUES (?, ?, '#1 Gut', '1', '1', '')",
                       {start, end});
        db.commit();
    }
    int rectangles(const char* canvas) {
        int n = 0;
        for (const tk::Obj& id : ui.call({canvas, "find", "all"}).elements())
            n += ui.call_string({canvas, "type", id}) == "rectangle";
        return n;
    }
};

TEST_F(DayDrawingOfBadRows, EachKindOfBadTimeIsSkippedAndTheRestOfTheDayDrawn) {
    struct Case {
        const char* what;
        SqlValue start;
        SqlValue end;
    };
    const std::vector<Case> cases = {
        {"end NULL", SqlValue{"2024-03-07 09:30:00"}, SqlValue{nullptr}},
        {"end text", SqlValue{"2024-03-07 09:30:00"}, SqlValue{"gestern abend"}},
        {"end a number", SqlValue{"2024-03-07 09:30:00"}, SqlValue{std::int64_t{5}}},
        {"end out of range", SqlValue{"2024-03-07 09:30:00"}, SqlValue{"2024-03-07 25:00:00"}},
        {"start short", SqlValue{"2024-03-07 9:30"}, SqlValue{"2024-03-07 09:35:00"}},
        {"start text", SqlValue{"2024-03-07 kaputt"}, SqlValue{"2024-03-07 09:35:00"}},
    };
    for (const Case& c : cases) {
        for (const char* table : {"activity_events", "manual_events"}) {
            SCOPED_TRACE(std::string(c.what) + " in " + table);
            {
                Database db(db_path);
                db.execute("DELETE FROM activity_events");
                db.execute("DELETE FROM manual_events");
                db.commit();
            }
            // A good record and a good entry on each side of the bad row.
            insert_activity("A", at(9, 0));
            insert_activity("B", at(11, 0));
            row("manual_events", SqlValue{"2024-03-07 08:00:00"}, SqlValue{"2024-03-07 08:30:00"});
            row("manual_events", SqlValue{"2024-03-07 12:00:00"}, SqlValue{"2024-03-07 12:15:00"});
            row(table, c.start, c.end);
            DiagCapture capture;
            ASSERT_TRUE(draw(canvases, year_month_day{year{2024} / 3 / 7}, at(10, 0)));
            EXPECT_EQ(rectangles(".a"), 2);
            EXPECT_EQ(rectangles(".c"), 2);
            EXPECT_EQ(ui.call_string({"set", "::total"}), "(0.75h von 0.17h) · 0.17h offen");
            EXPECT_EQ(ui.call({".c", "find", "withtag", "now_line"}).elements().size(), 1u);
            EXPECT_EQ(ui.call_string({".a", "cget", "-scrollregion"}), "0 0 300 7220");
            EXPECT_EQ(ui.call_string({".c", "cget", "-scrollregion"}),
                      "0 0 " + ui.call_string({"winfo", "width", ".c"}) + " 7220");
            // One line for the redraw, naming the row.
            ASSERT_EQ(capture.lines().size(), 1u);
            const std::string line = capture.lines()[0];
            EXPECT_NE(line.find(std::string(table) + " id "), std::string::npos) << line;
            EXPECT_NE(line.find("1 Zeile "), std::string::npos) << line;
        }
    }
}

TEST_F(DayDrawingOfBadRows, ManyBadRowsOfBothTablesGiveOneLinePerRedraw) {
    for (int i = 0; i < 8; ++i) row("activity_events", SqlValue{"2024-03-07 0" + std::to_string(i) + ":00:00"}, SqlValue{nullptr});
    row("manual_events", SqlValue{"2024-03-07 10:00:00"}, SqlValue{"bald"});
    row("manual_events", SqlValue{"2024-03-07 12:00:00"}, SqlValue{"2024-03-07 12:30:00"});
    DiagCapture capture;
    ASSERT_TRUE(draw(canvases, year_month_day{year{2024} / 3 / 7}, at(10, 0)));
    ASSERT_TRUE(draw(canvases, year_month_day{year{2024} / 3 / 7}, at(10, 0)));
    EXPECT_EQ(rectangles(".a"), 0);
    EXPECT_EQ(rectangles(".c"), 1);
    EXPECT_EQ(ui.call_string({"set", "::total"}), "(0.50h von 0.00h)");
    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], lines[1]);
    EXPECT_EQ(lines[0],
              "9 Zeilen ohne lesbare Start- oder Endzeit übersprungen: activity_events id 1, 2, 3, 4, 5 und 3 weitere; "
              "manual_events id 1");
}

TEST_F(DayDrawing, ControlCharactersOfACapturedTitleAreDrawnAsBlanks) {
    const std::string captured = "Zeile eins\nZeile zwei\r\n\tTab\x7f\u0085\x01" "Ende \u00e4\u2028";
    {
        Database db(db_path);
        db.execute("INSERT INTO activity_events (app_name, window_title, start_time, end_time) VALUES (?, ?, ?, ?)",
                   {"A", captured, format_timestamp(at(9, 0)), format_timestamp(at(9, 5))});
        db.commit();
    }
    ASSERT_TRUE(draw(canvases, year_month_day{year{2024} / 3 / 7}, at(23, 0)));
    std::vector<std::string> titles;
    for (const tk::Obj& id : ui.call({".a", "find", "all"}).elements())
        if (ui.call_string({".a", "type", id}) == "text" && ui.call_string({".a", "itemcget", id, "-font"}) == FONT_BLOCK_TITLE)
            titles.push_back(ui.call_string({".a", "itemcget", id, "-text"}));
    // One blank for each control character, C1 (U+0085) included; the line
    // separator U+2028 is no control character and stays.
    EXPECT_EQ(titles, std::vector<std::string>{"Zeile eins Zeile zwei   Tab   Ende \u00e4\u2028"});
    Database db(db_path);
    EXPECT_EQ(as_text(db.query("SELECT window_title FROM activity_events").at(0).at(0)), captured);
}

TEST_F(DayDrawing, IconsLoadOnceAt16PixelsAndFailuresAreNotCached) {
    DiagCapture capture;
    std::string folder = home.path() + "/icons";
    std::filesystem::create_directories(folder);
    std::map<std::string, std::string> cache;
    EXPECT_EQ(icon_image(ui, cache, folder, "fehlt"), "");
    RgbaImage big{48, 48, std::vector<std::uint8_t>(48 * 48 * 4, 200)};
    write_png(folder + "/app.png", big);
    std::string image = icon_image(ui, cache, folder, "app");
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(ui.call_int({"image", "width", image}), 16);
    EXPECT_EQ(ui.call_int({"image", "height", image}), 16);
    EXPECT_EQ(ui.call_string({image, "get", 8, 8}), "200 200 200");
    std::filesystem::remove(folder + "/app.png");
    EXPECT_EQ(icon_image(ui, cache, folder, "app"), image);  // served from the cache
    testing::write_file(folder + "/kaputt.png", "kein PNG");
    EXPECT_EQ(icon_image(ui, cache, folder, "kaputt"), "");
    EXPECT_EQ(icon_image(ui, cache, folder, "kaputt"), "");
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Konnte Icon nicht laden: ", 0), 0u);
    EXPECT_EQ(cache.size(), 1u);
}

// A file in the icons folder may be anything the user put there. One larger
// than the cache ever writes is refused from its size alone: the file with
// its pixel data cut off shows that nothing after the header was decoded.
TEST_F(DayDrawing, IconFilesLargerThan256PixelsAreRefusedBeforeDecoding) {
    DiagCapture capture;
    std::string folder = home.path() + "/icons";
    std::filesystem::create_directories(folder);
    auto write = [&](const std::string& app, int width, int height, bool cut_after_header) {
        std::string file = folder + "/" + app + ".png";
        write_png(file, RgbaImage{width, height, std::vector<std::uint8_t>(size_t(width) * height * 4, 90)});
        if (cut_after_header) {
            std::string bytes = testing::read_file(file);
            size_t data = bytes.find("IDAT");
            ASSERT_NE(data, std::string::npos);
            testing::write_file(file, bytes.substr(0, data + 4 + 8));  // a few bytes of pixel data
        }
    };
    write("grenze", 256, 256, false);
    write("breit", 257, 256, false);
    write("hoch", 32, 257, false);
    write("riesig", 1024, 1024, true);
    std::map<std::string, std::string> cache;
    EXPECT_FALSE(icon_image(ui, cache, folder, "grenze").empty());
    EXPECT_EQ(icon_image(ui, cache, folder, "breit"), "");
    EXPECT_EQ(icon_image(ui, cache, folder, "hoch"), "");
    EXPECT_EQ(icon_image(ui, cache, folder, "riesig"), "");
    const std::string limit = " Pixel groß, erlaubt sind höchstens 256 x 256";
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{
                  "Konnte Icon nicht laden: " + folder + testing::native_path("/breit.png") + ": Bild ist 257 x 256" + limit,
                  "Konnte Icon nicht laden: " + folder + testing::native_path("/hoch.png") + ": Bild ist 32 x 257" + limit,
                  "Konnte Icon nicht laden: " + folder + testing::native_path("/riesig.png") + ": Bild ist 1024 x 1024" + limit,
              }));
    EXPECT_EQ(cache.size(), 1u);
}

// A FIFO named like an icon would hold the redraw until someone writes to
// it; a small file whose pixel data unpacks to far more than its header's
// size would hold it for seconds. Both cost only their icon and a line.
TEST_F(DayDrawing, AnIconFileThatIsAFifoOrABombIsRefusedWithoutWaiting) {
    DiagCapture capture;
    std::string folder = home.path() + "/icons";
    std::filesystem::create_directories(folder);
    const std::string fifo = folder + "/fifo.png";
    testing::make_special_file(fifo);
    write_png(folder + "/bomb.png", RgbaImage{32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 90)});
    {
        // The same header with the data stream of a 4096 x 4096 image behind it.
        std::string bomb = testing::read_file(folder + "/bomb.png");
        std::string big = folder + "/big.png";
        write_png(big, RgbaImage{4096, 4096, std::vector<std::uint8_t>(size_t{4096} * 4096 * 4, 90)});
        std::string bytes = testing::read_file(big);
        std::filesystem::remove(big);
        const size_t header_end = 8 + 8 + 13 + 4;  // signature and IHDR: kept from the small file
        testing::write_file(folder + "/bomb.png", bomb.substr(0, header_end) + bytes.substr(header_end));
    }
    // Lets a blocked open of the FIFO go after a while, so a failure ends.
    std::atomic<bool> done{false};
    std::thread unblock([&] {
        for (int i = 0; i < 50 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        testing::release_special_file(fifo);
    });
    std::map<std::string, std::string> cache;
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(icon_image(ui, cache, folder, "fifo"), "");
    EXPECT_EQ(icon_image(ui, cache, folder, "bomb"), "");
    const auto spent = std::chrono::steady_clock::now() - begin;
    done = true;
    unblock.join();
    EXPECT_LT(spent, std::chrono::seconds(2));
    ASSERT_EQ(capture.lines().size(), 2u);
    EXPECT_EQ(capture.lines()[0], "Konnte Icon nicht laden: " + folder + testing::native_path("/fifo.png") + ": keine reguläre Datei");
    EXPECT_EQ(capture.lines()[1].rfind("Konnte Icon nicht laden: " + folder + testing::native_path("/bomb.png") + ": Bilddaten sind größer", 0),
              0u)
        << capture.lines()[1];
    EXPECT_TRUE(cache.empty());
}

TEST_F(DayDrawing, ABrokenIconCostsOneLinePerRedrawAndOnlyTheIcon) {
    for (int block = 0; block < 3; ++block) {
        insert_activity("kaputt", at(9, 10 * block));  // three separate blocks
        insert_activity("heil", at(9, 10 * block + 5));
    }
    std::string folder = home.path() + "/icons";
    std::filesystem::create_directories(folder);
    testing::write_file(folder + "/kaputt.png", "kein PNG");
    write_png(folder + "/heil.png", RgbaImage{32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 90)});
    std::map<std::string, std::string> cache;
    IconLookup icons = [&](const std::string& app) { return icon_image(ui, cache, folder, app); };
    DiagCapture capture;
    for (int redraw = 1; redraw <= 2; ++redraw) {
        ASSERT_TRUE(draw(canvases, year_month_day{year{2024} / 3 / 7}, at(12, 0), icons));
        EXPECT_EQ(capture.lines().size(), static_cast<size_t>(redraw));
    }
    int rects = 0, images = 0;
    std::vector<std::string> title_x;
    for (const tk::Obj& id : ui.call({".a", "find", "all"}).elements()) {
        std::string type = ui.call_string({".a", "type", id});
        rects += type == "rectangle";
        images += type == "image";
        if (type == "text" && ui.call_string({".a", "itemcget", id, "-text"}) == "Fenster")
            title_x.push_back(ui.call({".a", "coords", id}).elements()[0].str());
    }
    EXPECT_EQ(rects, 6);
    EXPECT_EQ(images, 3);  // only the good one's blocks
    EXPECT_EQ(title_x, (std::vector<std::string>{"80.0", "102.0", "80.0", "102.0", "80.0", "102.0"}));
}

}  // namespace
}  // namespace dayweave
