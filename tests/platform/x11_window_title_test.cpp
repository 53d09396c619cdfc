// Window titles as their applications wrote them: the title properties are
// set on real windows of the X server and read back through the backend.
#include "platform/x11/x11_platform.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/x11_test_window.hpp"

namespace dayweave {
namespace {

#define FFFD "\xEF\xBF\xBD"

using testing::XTestClient;

struct TitleProperty {
    const char* name;  // "WM_NAME", "_NET_WM_NAME"
    const char* type;  // "STRING", "UTF8_STRING", "COMPOUND_TEXT" ...
    std::string bytes;
    int format = 8;
};

struct TitleCase {
    const char* what;
    std::vector<TitleProperty> properties;
    std::string title;
};

class X11WindowTitleTest : public ::testing::Test {
protected:
    XTestClient x;
    X11Platform platform;
    void TearDown() override { x.clear_active(); }

    void set(xcb_window_t w, const TitleProperty& p) {
        xcb_change_property(x.connection(), XCB_PROP_MODE_REPLACE, w, x.atom(p.name), x.atom(p.type),
                            static_cast<std::uint8_t>(p.format),
                            static_cast<std::uint32_t>(p.bytes.size() * 8 / static_cast<std::size_t>(p.format)),
                            p.bytes.data());
        x.flush();
    }
};

TEST_F(X11WindowTitleTest, TitleIsDecodedByTheTypeItWasWrittenWith) {
    const std::string xterm_title = "Angebot M\xfcller \x1b%G\xe2\x80\x93\x1b%@ Notizen";
    const std::vector<TitleCase> cases = {
        {"compound text", {{"WM_NAME", "COMPOUND_TEXT", xterm_title}}, "Angebot Müller – Notizen"},
        {"compound text, cyrillic and japanese",
         {{"WM_NAME", "COMPOUND_TEXT", "\x1b-L\xbf\xe0\xd8\xd2\xd5\xe2 \x1b$)B\xc6\xfc\xcb\xdc"}},
         "Привет 日本"},
        {"latin-1", {{"WM_NAME", "STRING", "Gr\xf6\xdf" "e"}}, "Größe"},
        {"utf-8 in WM_NAME", {{"WM_NAME", "UTF8_STRING", "Größe \xff"}}, "Größe " FFFD},
        {"an unknown type is taken as latin-1", {{"WM_NAME", "C_STRING", "Gr\xf6\xdf" "e"}}, "Größe"},
        {"sixteen-bit data is no text", {{"WM_NAME", "STRING", "abcd", 16}}, ""},
        {"_NET_WM_NAME before a compound WM_NAME",
         {{"_NET_WM_NAME", "UTF8_STRING", "Neu – Titel"}, {"WM_NAME", "COMPOUND_TEXT", xterm_title}},
         "Neu – Titel"},
        {"_NET_WM_NAME of another type is passed over",
         {{"_NET_WM_NAME", "STRING", "falsch"}, {"WM_NAME", "COMPOUND_TEXT", xterm_title}},
         "Angebot Müller – Notizen"},
        {"an empty _NET_WM_NAME is passed over",
         {{"_NET_WM_NAME", "UTF8_STRING", ""}, {"WM_NAME", "COMPOUND_TEXT", xterm_title}},
         "Angebot Müller – Notizen"},
    };
    for (const TitleCase& c : cases) {
        xcb_window_t w = x.create_window();
        for (const TitleProperty& p : c.properties) set(w, p);
        x.set_active(w);
        auto fg = platform.get_foreground_window();
        ASSERT_TRUE(fg) << c.what;
        EXPECT_EQ(fg->title, c.title) << c.what;
        x.destroy_window(w);
    }
}

TEST_F(X11WindowTitleTest, EmbeddedNulIsReplacedAndTheRestOfTheTitleKept) {
    const std::string nul_title("Teil 1\0Teil 2", 13);
    const std::vector<std::pair<const char*, const char*>> properties = {
        {"_NET_WM_NAME", "UTF8_STRING"}, {"WM_NAME", "UTF8_STRING"}, {"WM_NAME", "STRING"}, {"WM_NAME", "COMPOUND_TEXT"}};
    for (auto [name, type] : properties) {
        xcb_window_t w = x.create_window();
        set(w, {name, type, nul_title});
        x.set_active(w);
        auto fg = platform.get_foreground_window();
        ASSERT_TRUE(fg) << name << " " << type;
        EXPECT_EQ(fg->title, "Teil 1" FFFD "Teil 2") << name << " " << type;
        x.destroy_window(w);
    }
}

}  // namespace
}  // namespace dayweave
