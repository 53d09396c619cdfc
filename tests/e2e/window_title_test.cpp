// The real program records the active window's title as its application
// wrote it, here an xterm's WM_NAME in COMPOUND_TEXT.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "store/database.hpp"
#include "support/child_process.hpp"
#include "support/test_support.hpp"
#include "support/x11_test_window.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;

class WindowTitleProgramTest : public ::testing::Test {
protected:
    std::string home = testing::make_temp_dir("dayweave-e2e-title");
    std::string runtime = testing::make_temp_dir("dayweave-run");
    testing::XTestClient x;

    void TearDown() override {
        x.clear_active();
        fs::remove_all(home);
        fs::remove_all(runtime);
    }
};

TEST_F(WindowTitleProgramTest, CompoundTextTitleIsStoredExactly) {
    // What Xlib writes for "Angebot Müller – Notizen": Latin-1 where it can,
    // the dash in a UTF-8 segment.
    const std::string compound = "Angebot M\xfcller \x1b%G\xe2\x80\x93\x1b%@ Notizen";
    xcb_window_t w = x.create_window();
    xcb_change_property(x.connection(), XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, x.atom("COMPOUND_TEXT"), 8,
                        static_cast<std::uint32_t>(compound.size()), compound.data());
    x.set_active(w);

    // The sampler records the block it starts in at once.
    testing::ChildProcess app({DAYWEAVE_APP_PATH}, {{"HOME", home}, {"XDG_RUNTIME_DIR", runtime}},
                              DAYWEAVE_BUILD_DIR);
    std::vector<SqlRow> rows;
    testing::wait_for([&] {
        try {
            Database db(home + "/Dayweave/dayweave_5min.db");
            rows = db.query("SELECT window_title, exe_path FROM activity_events");
        } catch (const std::exception&) {
        }
        return !rows.empty();
    }, 15000);
    // Ended once it is all up, as the session ends it.
    EXPECT_TRUE(testing::wait_for([&] { return x.viewable_toplevel("Dayweave") != 0; }, 15000));
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(10000), 0);

    ASSERT_EQ(rows.size(), 1u) << app.read_all(1000);
    EXPECT_EQ(as_text(rows[0][0]), "Angebot Müller – Notizen");
    // The window is ours, not the fallback's guess from the title.
    EXPECT_EQ(as_text(rows[0][1]), fs::read_symlink("/proc/self/exe").string());
}

}  // namespace
}  // namespace dayweave
