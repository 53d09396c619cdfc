#include "platform/x11/freedesktop.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/x11/x11_platform.hpp"
#include "support/child_process.hpp"
#include "support/test_opener.hpp"
#include "support/test_support.hpp"
#include "support/x11_test_window.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScopedEnv;
using testing::wait_for;
using testing::write_file;

void write_script(const std::string& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
}

std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class DesktopEntry : public ::testing::Test {
protected:
    std::string dir = testing::make_temp_dir("dayweave-autostart");
    X11Platform platform;
    void TearDown() override { fs::remove_all(dir); }
};

// The backend's own entry: its name in the autostart folder, and what it runs.
TEST_F(DesktopEntry, TheAutostartEntryIsADesktopEntryInTheAutostartFolder) {
    ScopedEnv config_home("XDG_CONFIG_HOME", dir + "/konfig");
    const std::unique_ptr<AutostartEntry> entry = platform.autostart_entry();
    const std::string path = dir + "/konfig/autostart/Dayweave.desktop";
    EXPECT_EQ(entry->place(), path);
    EXPECT_FALSE(entry->exists());
    entry->write("/opt/dayweave/dayweave_app", "/home/anna/arbeit", "Startet den Dayweave automatisch.");
    EXPECT_TRUE(entry->exists());
    EXPECT_EQ(read_file(path),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Version=1.0\n"
              "Name=Dayweave\n"
              "Exec=/opt/dayweave/dayweave_app\n"
              "Path=/home/anna/arbeit\n"
              "Comment=Startet den Dayweave automatisch.\n"
              "Terminal=false\n");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    // Written beside its name and renamed: nothing else is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/konfig/autostart"), fs::directory_iterator()), 1);
    // A program in a folder with a blank is one word of Exec.
    entry->write("/home/anna/mein programm/dayweave_app", "/", "x");
    EXPECT_NE(read_file(path).find("Exec=\"/home/anna/mein programm/dayweave_app\"\n"), std::string::npos)
        << read_file(path);
    EXPECT_FALSE(entry->remove());
    EXPECT_FALSE(entry->exists());
}

TEST_F(DesktopEntry, ReplacesAnExistingFileAndCreatesMissingFolders) {
    ScopedEnv config_home("XDG_CONFIG_HOME", dir + "/neu");
    const std::unique_ptr<AutostartEntry> entry = platform.autostart_entry();
    entry->write("/bin/alt", "/", "alt");
    entry->write("/bin/neu", "/tmp", "neu");
    std::string text = read_file(dir + "/neu/autostart/Dayweave.desktop");
    EXPECT_NE(text.find("Exec=/bin/neu\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Comment=neu\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("alt"), std::string::npos) << text;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/neu/autostart"), fs::directory_iterator()), 1);
}

TEST_F(DesktopEntry, ExecWordsAreQuotedByTheDesktopEntryRules) {
    struct Case {
        std::string word, quoted;
    };
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"", "\"\""},
        {"mit leer", "\"mit leer\""},
        {"tab\there", "\"tab\there\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"'", "\"'\""},
        {"$HOME", "\"\\$HOME\""},
        {"`id`", "\"\\`id\\`\""},
        {"a\\b", "\"a\\\\b\""},
        {"100%", "100%%"},
        {"50% weg", "\"50%% weg\""},
        {"zwei\nzeilen", "\"zwei\nzeilen\""},
        {"a>b|c&d;e<f~g*h?i#j(k)", "\"a>b|c&d;e<f~g*h?i#j(k)\""},
        {"Größe", "Größe"},
    };
    for (const Case& c : cases) EXPECT_EQ(quote_exec_word(c.word), c.quoted) << c.word;
    // The value's general escapes come on top of the quoting.
    EXPECT_EQ(escape_entry_value(quote_exec_word("a\\b")), "\"a\\\\\\\\b\"");
    EXPECT_EQ(escape_entry_value(quote_exec_word("zwei\nzeilen")), "\"zwei\\nzeilen\"");
    EXPECT_EQ(escape_entry_value(" vorn\tund\rhinten"), "\\svorn\\tund\\rhinten");
}

// The words of a hostile target and arguments come back unchanged when
// GLib's own desktop-entry reader starts the written entry.
TEST_F(DesktopEntry, GLibStartsTheEntryWithTheSameWordsAndTheValidatorAcceptsIt) {
    // (No "%" in the program's own path: GLib looks the program up before it
    // expands "%%", so it would refuse such an entry whatever its quoting.)
    std::string folder = dir + "/mein $ordner `mit` \"allem\" \\ ä";
    fs::create_directories(folder);
    std::string target = folder + "/aufzeichnen";
    std::string record = dir + "/argumente";
    write_script(target, "printf '%s\\0' \"$PWD\" \"$@\" > '" + record + "'\n");
    std::vector<std::string> words = {"plain", "",   "mit leer",     "say \"hi\"", "$HOME", "`id`",
                                      "a\\b",  "100%", "zwei\nzeilen", "'",         "~*#"};
    std::string path = dir + "/Dayweave.desktop";
    replace_file(path, desktop_entry_text(target, words, folder, "Zwei\nZeilen, ein \\ und 100%"));

    GDesktopAppInfo* app = g_desktop_app_info_new_from_filename(path.c_str());
    ASSERT_TRUE(app) << read_file(path);
    char* comment = g_desktop_app_info_get_string(app, "Comment");
    EXPECT_STREQ(comment, "Zwei\nZeilen, ein \\ und 100%");
    g_free(comment);
    GError* error = nullptr;
    ASSERT_TRUE(g_app_info_launch(G_APP_INFO(app), nullptr, nullptr, &error)) << (error ? error->message : "");
    g_object_unref(app);
    ASSERT_TRUE(wait_for([&] { return fs::exists(record) && fs::file_size(record) > 0; }, 5000));
    std::string got = read_file(record);
    std::vector<std::string> expected = {folder};
    expected.insert(expected.end(), words.begin(), words.end());
    std::string joined;
    for (const std::string& w : expected) joined += w + '\0';
    // The script may still be writing; its printf is one write of the whole text.
    EXPECT_TRUE(wait_for([&] { return read_file(record) == joined; }, 5000)) << read_file(record);

    if (::access("/usr/bin/desktop-file-validate", X_OK) != 0)
        GTEST_SKIP() << "desktop-file-validate fehlt (Paket desktop-file-utils)";
    testing::ChildProcess validate({"desktop-file-validate", path});
    std::string output = validate.read_all(10000);
    EXPECT_EQ(validate.wait(10000), 0) << output << read_file(path);
    EXPECT_EQ(output, "") << read_file(path);
}

TEST_F(DesktopEntry, AFolderThatCantBeWrittenFailsWithATextNamingThePath) {
    write_file(dir + "/datei", "kein Ordner");
    std::vector<std::string> paths = {dir + "/datei/Dayweave.desktop", dir + "/datei/autostart/Dayweave.desktop",
                                      "/proc/self/Dayweave.desktop"};
    if (::geteuid() != 0) {
        fs::create_directory(dir + "/gesperrt");
        fs::permissions(dir + "/gesperrt", fs::perms::owner_read | fs::perms::owner_exec);
        paths.push_back(dir + "/gesperrt/Dayweave.desktop");
    }
    for (const std::string& path : paths) {
        try {
            replace_file(path, desktop_entry_text("/bin/true", {}, "/", "x"));
            ADD_FAILURE() << "written: " << path;
        } catch (const std::exception& e) {
            std::string text = e.what();
            std::string folder = fs::path(path).parent_path().string();
            EXPECT_NE(text.find(folder), std::string::npos) << text;
            EXPECT_GT(text.size(), folder.size() + 3) << text;  // and the reason
        }
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), ::geteuid() != 0 ? 2 : 1);
}

TEST(AutostartFolder, XdgConfigHomeWhenAbsoluteElseTheHomeFolder) {
    std::string pw_home = ::getpwuid(::getuid())->pw_dir;
    struct Case {
        std::optional<std::string> config, home;
        std::string folder;
    };
    const std::vector<Case> cases = {
        {"/x/konfig", "/h", "/x/konfig/autostart"},
        {"/x/konfig/", "/h", "/x/konfig/autostart"},
        {"konfig", "/h", "/h/.config/autostart"},
        {"", "/h", "/h/.config/autostart"},
        {std::nullopt, "/h", "/h/.config/autostart"},
        {std::nullopt, std::nullopt, pw_home + "/.config/autostart"},
        {std::nullopt, "", pw_home + "/.config/autostart"},
    };
    for (const Case& c : cases) {
        ScopedEnv config("XDG_CONFIG_HOME", c.config);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(X11Platform().autostart_entry()->place(), c.folder + "/Dayweave.desktop")
            << c.config.value_or("(unset)") << " " << c.home.value_or("(unset)");
    }
}

// Opening reaches the test session's own default application, which writes
// down what it was started on.
class DefaultHandler : public ::testing::Test {
protected:
    std::string dir = testing::make_temp_dir("dayweave-open");
    std::optional<testing::TestOpener> opener;
    std::string record;

    void SetUp() override {
        // Installed before this process asks GIO anything, so GIO reads it fresh.
        opener = testing::TestOpener::install();
        if (!opener) GTEST_SKIP() << "needs the private session of tools/with-test-session.sh";
        record = opener->record();
    }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(DefaultHandler, FilesAndFoldersReachTheirDefaultApplication) {
    std::string file = dir + "/notiz mit leer.txt";
    write_file(file, "Text\n");
    std::string config = dir + "/api_config.json";
    write_file(config, "{\"api_type\": \"rest\"}\n");
    std::string folder = dir + "/Daten Ordner";
    fs::create_directory(folder);
    // The program's GUI thread keeps the termination signals blocked; the
    // opened application must not inherit that.
    sigset_t term, saved;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, &saved);
    X11Platform platform;
    platform.shell_open(file);
    platform.shell_open(folder);
    platform.shell_open(config);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    EXPECT_TRUE(opener->opened(file)) << read_file(record);
    EXPECT_TRUE(opener->opened(config)) << read_file(record);
    EXPECT_TRUE(opener->opened(folder)) << read_file(record);
}

// "Beim Dienst prüfen" opens the service's web page: the URL reaches the
// browser as it is, not as a file of that name.
TEST_F(DefaultHandler, AWebAddressReachesTheBrowserAsItIs) {
    const std::string page = "https://dienst.example/issues/4711/time_entries?spent_on=2026-12-18";
    X11Platform platform;
    platform.shell_open(page);
    EXPECT_TRUE(opener->opened(page)) << read_file(record);
}

TEST_F(DefaultHandler, AMissingFileFailsAtOnceWithATextNamingIt) {
    std::string missing = dir + "/gibt es nicht.txt";
    try {
        X11Platform().shell_open(missing);
        FAIL() << "opened a missing file";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Datei oder Ordner nicht gefunden: " + missing);
    }
    for (const std::string& line : lines_of(record)) EXPECT_EQ(line.find(missing), std::string::npos);
}

// Bytes no application claims: GIO knows no handler, and xdg-open is asked.
class NoGioHandler : public DefaultHandler {
protected:
    std::string file = dir + "/daten.unbekannt";
    std::string bin = dir + "/bin";
    std::string asked = dir + "/xdg-open gefragt";

    void SetUp() override {
        DefaultHandler::SetUp();
        if (IsSkipped()) return;
        write_file(file, std::string("\0\1\2\3\xff", 5));
        GAppInfo* any = g_app_info_get_default_for_type("application/octet-stream", FALSE);
        if (any) {
            g_object_unref(any);
            GTEST_SKIP() << "an application here claims any file";
        }
        fs::create_directory(bin);
    }
    void install_xdg_open(const std::string& body) {
        write_script(bin + "/xdg-open",
                     "printf '%s %s %s\\n' \"$$\" \"$(sed -n 's/^SigBlk:\\t//p' /proc/$$/status)\" \"$1\" >> '" + asked +
                         "'\n" + body);
    }
    std::string uri() {
        GFile* f = g_file_new_for_path(file.c_str());
        char* u = g_file_get_uri(f);
        std::string s = u;
        g_free(u);
        g_object_unref(f);
        return s;
    }
};

TEST_F(NoGioHandler, XdgOpenIsAskedWithTheFilesUri) {
    install_xdg_open("exit 0\n");
    ScopedEnv path("PATH", bin + ":/usr/bin:/bin");
    sigset_t term, saved;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, &saved);
    X11Platform().shell_open(file);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    std::vector<std::string> lines = lines_of(asked);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(lines[0].find(' ') + 1), "0000000000000000 " + uri());
}

TEST_F(NoGioHandler, FailingOrMissingXdgOpenFailsSayingNoProgramIsSetUp) {
    const std::string no_program = "Kein Programm zum Öffnen eingerichtet: " + file;
    install_xdg_open("exit 4\n");
    {
        ScopedEnv path("PATH", bin + ":/usr/bin:/bin");
        try {
            X11Platform().shell_open(file);
            FAIL() << "a failing xdg-open counts as success";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), no_program + " (xdg-open endete mit Status 4)");
        }
    }
    EXPECT_EQ(lines_of(asked).size(), 1u);
    ScopedEnv path("PATH", dir + "/leer");
    try {
        X11Platform().shell_open(file);
        FAIL() << "opened without any opener";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), no_program);
    }
}

TEST_F(NoGioHandler, AnXdgOpenThatKeepsRunningCountsAsStartedAndIsReapedLater) {
    // Generic xdg-open runs the application in its own foreground.
    std::string go_on = dir + "/weiter";
    install_xdg_open("while [ ! -e '" + go_on + "' ]; do sleep 0.05; done\n");
    ScopedEnv path("PATH", bin + ":/usr/bin:/bin");
    DefaultOpener opener(100);
    opener.open(file);
    std::vector<std::string> lines = lines_of(asked);
    ASSERT_EQ(lines.size(), 1u);
    std::string pid = lines[0].substr(0, lines[0].find(' '));
    std::string stat = "/proc/" + pid + "/stat";
    write_file(go_on, "");
    ASSERT_TRUE(wait_for([&] { return read_file(stat).find(") Z") != std::string::npos; }, 5000));
    // The next open reaps it.
    fs::remove(go_on);
    install_xdg_open("exit 0\n");
    opener.open(file);
    EXPECT_FALSE(fs::exists(stat));
}

}  // namespace
}  // namespace dayweave
