// The OS layer on POSIX: what each operation gives, and how it refuses.
#include "platform/os.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <system_error>
#include <thread>

#include "api/local_zone.hpp"
#include "common/fs_path.hpp"
#include "support/child_process.hpp"
#include "support/test_support.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing::ScopedEnv;

class OsTest : public ::testing::Test {
protected:
    std::string dir = testing::make_temp_dir("os-test");
    void TearDown() override { fs::remove_all(fs_path(dir)); }
    std::string at(const std::string& name) const { return dir + "/" + name; }
};

struct stat status_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Runs `body`, which must throw E; gives its text.
template <class E, class F>
std::string thrown_text(F&& body) {
    try {
        body();
    } catch (const E& e) {
        return e.what();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "other exception: " << e.what();
        return {};
    }
    ADD_FAILURE() << "nothing thrown";
    return {};
}

// ---- The user and the program -------------------------------------------------

std::string password_home() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

TEST(OsHomeFolder, IsHomeWhenSetElseThePasswordEntrys) {
    ASSERT_FALSE(password_home().empty());
    const struct {
        std::optional<std::string> home;
        std::string expected;
    } cases[] = {
        {"/srv/Grüße", "/srv/Grüße"},
        {"", password_home()},
        {std::nullopt, password_home()},
    };
    for (const auto& c : cases) {
        ScopedEnv env("HOME", c.home);
        EXPECT_EQ(os::home_folder(), c.expected) << (c.home ? "HOME=" + *c.home : "HOME unset");
    }
}

TEST(OsHomeFolder, FindingItGivesTheSameFolder) {
    for (const std::optional<std::string>& home : {std::optional<std::string>("/srv/Grüße"), std::optional<std::string>()}) {
        ScopedEnv env("HOME", home);
        EXPECT_EQ(os::find_home_folder(), os::home_folder());
    }
}

TEST(OsHomeFolder, WithoutHomeAndWithoutPasswordEntryFails) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to take on a user without a password entry";
    constexpr uid_t UNKNOWN_UID = 54321;
    ASSERT_EQ(::getpwuid(UNKNOWN_UID), nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::unsetenv("HOME");
        if (::setuid(UNKNOWN_UID) != 0) ::_exit(3);
        if (os::find_home_folder()) ::_exit(4);
        try {
            os::home_folder();
        } catch (const std::runtime_error& e) {
            ::_exit(std::string(e.what()) == "Kein Home-Verzeichnis gefunden" ? 0 : 2);
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no failure, 2: another text, 3: setuid failed, 4: a folder found";
}

TEST(OsExecutablePath, IsTheRunningProgramsFile) {
    const std::string exe = os::executable_path();
    EXPECT_EQ(fs_path(exe).filename(), "dayweave_tests");
    EXPECT_TRUE(fs_path(exe).is_absolute()) << exe;
    EXPECT_TRUE(fs::equivalent(fs_path(exe), "/proc/self/exe")) << exe;
}

TEST(OsArguments, AreTheArgumentsAsTheyCameNameFirst) {
    std::string words[] = {"/opt/Grüße/dayweave-api", "", "--date", "straße \xff"};
    char* argv[] = {words[0].data(), words[1].data(), words[2].data(), words[3].data(), nullptr};
    EXPECT_EQ(os::utf8_arguments(4, argv),
              (std::vector<std::string>{"/opt/Grüße/dayweave-api", "", "--date", "straße \xff"}));
    EXPECT_EQ(os::utf8_arguments(0, argv), std::vector<std::string>{});
}

// ---- Local time -----------------------------------------------------------------

os::SystemTime utc(int y, int mo, int d, int h, int mi, int s, int micros = 0) {
    return os::SystemTime{sys_days{year{y} / mo / d}} + hours{h} + minutes{mi} + seconds{s} + microseconds{micros};
}

TEST(OsLocalTime, FollowsTheZonesRulesOnBothSidesOfEachChange) {
    testing::LocalZone zone("Europe/Berlin");
    const struct {
        os::SystemTime instant;
        const char* local;
    } cases[] = {
        {utc(2024, 1, 15, 12, 0, 0), "2024-01-15 13:00:00"},
        {utc(2024, 3, 31, 0, 59, 59), "2024-03-31 01:59:59"},  // the last second before summer time
        {utc(2024, 3, 31, 1, 0, 0), "2024-03-31 03:00:00"},    // 02:00 is skipped
        {utc(2024, 10, 27, 0, 30, 0), "2024-10-27 02:30:00"},  // the hour that comes twice, first in summer time
        {utc(2024, 10, 27, 1, 30, 0), "2024-10-27 02:30:00"},  // and again in winter time
        {utc(2024, 12, 31, 23, 30, 0), "2025-01-01 00:30:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_timestamp(os::to_local_time(c.instant)), c.local) << c.local;
    // Fractions of the second are kept.
    EXPECT_EQ(os::to_local_time(utc(2024, 1, 15, 12, 0, 0, 250000)) - make_local_time(2024, 1, 15, 13, 0, 0),
              microseconds{250000});
}

TEST(OsLocalTime, NowIsTheSystemClocksReadingInTheLocalZone) {
    testing::LocalZone zone("Asia/Kolkata");  // +05:30, no summer time
    const auto before = floor<microseconds>(system_clock::now());
    const LocalTime now = os::local_now();
    const auto after = floor<microseconds>(system_clock::now());
    const LocalTime shifted_before = LocalTime{before.time_since_epoch()} + hours{5} + minutes{30};
    const LocalTime shifted_after = LocalTime{after.time_since_epoch()} + hours{5} + minutes{30};
    EXPECT_LE(shifted_before, now);
    EXPECT_GE(shifted_after, now);
}

TEST(OsUtcOffset, IsTheZonesOffsetAtThatDateAndTime) {
    const struct {
        const char* zone;
        LocalTime at;
        seconds offset;
    } cases[] = {
        {"Europe/Berlin", make_local_time(2024, 1, 15, 12, 0), hours{1}},
        {"Europe/Berlin", make_local_time(2024, 7, 15, 12, 0), hours{2}},
        {"Europe/Berlin", make_local_time(2024, 3, 31, 1, 59), hours{1}},
        {"Europe/Berlin", make_local_time(2024, 3, 31, 3, 0), hours{2}},
        {"America/New_York", make_local_time(2024, 7, 4, 9, 0), -hours{4}},
        {"America/New_York", make_local_time(2024, 12, 24, 23, 55), -hours{5}},
        {"Asia/Kolkata", make_local_time(2024, 6, 1, 0, 0), hours{5} + minutes{30}},
        {"UTC", make_local_time(2024, 6, 1, 0, 0), seconds{0}},
    };
    for (const auto& c : cases) {
        testing::LocalZone zone(c.zone);
        EXPECT_EQ(os::utc_offset_at(c.at), c.offset) << c.zone << " " << format_timestamp(c.at);
    }
}

TEST(OsUtcOffset, ASkippedTimeGetsAnOffsetOfOneSideOfTheChange) {
    testing::LocalZone zone("Europe/Berlin");
    const seconds offset = os::utc_offset_at(make_local_time(2024, 3, 31, 2, 30));
    EXPECT_TRUE(offset == hours{1} || offset == hours{2}) << offset.count();
}

// ---- Reading files ------------------------------------------------------------------

TEST_F(OsTest, ReadsAWholeRegularFileWithItsTimes) {
    const std::string path = at("Grüße.txt");
    testing::write_file(path, std::string("Inhalt\0mit Null", 15));
    const timespec set[2] = {{1700000000, 123456789}, {1600000000, 987654321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), set, 0), 0);
    os::FileTimes times{};
    EXPECT_EQ(os::read_regular_file(path, 15, {}, &times), std::string("Inhalt\0mit Null", 15));
    // As they were before the read, which may move the access time.
    EXPECT_EQ(times.accessed.time_since_epoch(), seconds{1700000000} + nanoseconds{123456789});
    EXPECT_EQ(times.modified.time_since_epoch(), seconds{1600000000} + nanoseconds{987654321});
    testing::write_file(at("leer"), "");
    EXPECT_EQ(os::read_regular_file(at("leer"), 0), "");
}

TEST_F(OsTest, AnythingButARegularFileIsRefusedWithoutWaiting) {
    const std::string fifo = at("Röhre");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(fs_path(at("Ordner")));
    const struct {
        std::string path;
        std::string subject;
        std::string text;
    } cases[] = {
        {fifo, "", fifo + ": keine reguläre Datei"},
        {fifo, "Konfigurationsdatei", "Konfigurationsdatei ist keine reguläre Datei: " + fifo},
        {"/dev/null", "", "/dev/null: keine reguläre Datei"},
        {at("Ordner"), "", at("Ordner") + ": keine reguläre Datei"},
    };
    for (const auto& c : cases) {
        // A FIFO without a writer would block an open that waits for one.
        auto attempt = std::async(std::launch::async, [&] {
            return thrown_text<std::runtime_error>([&] { os::read_regular_file(c.path, 100, c.subject); });
        });
        if (attempt.wait_for(seconds{5}) != std::future_status::ready) {
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // lets the read go on
            attempt.wait();
            ::close(writer);
            FAIL() << c.path << " kept the caller waiting";
        }
        EXPECT_EQ(attempt.get(), c.text);
        EXPECT_EQ(thrown_text<std::runtime_error>([&] { os::open_regular_file(c.path, c.subject); }), c.text);
    }
}

TEST_F(OsTest, AFileThatCanNotBeOpenedFailsWithTheSystemsErrorAndItsPath) {
    const std::string missing = at("fehlt/Grüße");
    try {
        os::read_regular_file(missing);
        FAIL() << "nothing thrown";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }
}

TEST_F(OsTest, AFileLargerThanTheCapIsRefusedAlsoWhenItGrowsWhileRead) {
    const std::string path = at("gross");
    testing::write_file(path, std::string(3 * 1024 * 1024, 'x'));
    EXPECT_EQ(os::read_regular_file(path, 3 * 1024 * 1024).size(), 3u * 1024 * 1024);
    EXPECT_EQ(thrown_text<std::runtime_error>([&] { os::read_regular_file(path, 2 * 1024 * 1024); }),
              path + ": größer als 2 MB");
    EXPECT_EQ(thrown_text<std::runtime_error>([&] { os::read_regular_file(path, 2 * 1024 * 1024, "Symbol"); }),
              "Symbol ist größer als 2 MB: " + path);
    // The kernel's status files say they are empty and give text when read:
    // only the bytes read can catch those.
    const std::string status = "/proc/self/status";
    ASSERT_EQ(status_of(status).st_size, 0);
    EXPECT_EQ(thrown_text<std::runtime_error>([&] { os::read_regular_file(status, 100); }),
              status + ": größer als 0 MB");
    EXPECT_GT(os::read_regular_file(status).size(), 100u);
}

TEST_F(OsTest, AnOpenFileReadsInPiecesAndKnowsItsSize) {
    const std::string path = at("Stücke");
    testing::write_file(path, "abcdefg");
    os::ReadFile file = os::open_regular_file(path);
    EXPECT_EQ(file.size(), 7u);
    EXPECT_EQ(file.path(), path);
    char buffer[4];
    std::string read;
    while (const std::size_t n = file.read(buffer, sizeof buffer)) read.append(buffer, n);
    EXPECT_EQ(read, "abcdefg");
    os::ReadFile moved = std::move(file);
    EXPECT_EQ(moved.read(buffer, sizeof buffer), 0u) << "at the end";
}

// ---- Writing files and folders ----------------------------------------------------------

// The process's umask for the life of the object.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

private:
    mode_t old_;
};

TEST_F(OsTest, APrivateFolderIsTheUsersAloneWithItsParentsMade) {
    ScopedUmask open_to_all(0);
    const std::string folder = at("Eltern/Grüße/Dayweave");
    os::create_private_folder(folder);
    EXPECT_EQ(status_of(folder).st_mode & 07777, 0700u);
    EXPECT_TRUE(S_ISDIR(status_of(folder).st_mode));
    // An existing folder stays as it is.
    fs::permissions(fs_path(folder), fs::perms(0750));
    os::create_private_folder(folder);
    EXPECT_EQ(status_of(folder).st_mode & 07777, 0750u);
}

TEST_F(OsTest, APrivateFolderWhereAFileIsFails) {
    testing::write_file(at("Datei"), "x");
    try {
        os::create_private_folder(at("Datei"));
        FAIL() << "nothing thrown";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::file_exists);
        EXPECT_NE(std::string(e.what()).find(at("Datei")), std::string::npos) << e.what();
    }
    EXPECT_THROW(os::create_private_folder(at("Datei/darunter")), std::system_error);
}

TEST_F(OsTest, AFolderOpenToOthersIsClosedAndSaysWhatItWas) {
    const struct {
        const char* name;
        mode_t mode;  // 0: no folder there
        std::optional<std::string> former;
        mode_t after;
    } cases[] = {
        {"offen", 0755, "0755", 0700},
        {"alle", 0777, "0777", 0700},
        {"gruppe", 0710, "0710", 0700},
        {"privat", 0700, std::nullopt, 0700},
        {"fehlt", 0, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = at(c.name);
        if (c.mode) {
            fs::create_directory(fs_path(folder));
            ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        }
        EXPECT_EQ(os::close_folder_to_others(folder), c.former);
        if (c.mode) {
            EXPECT_EQ(status_of(folder).st_mode & 07777, c.after);
        }
    }
    // A file is no folder: left as it is.
    testing::write_file(at("Datei"), "x");
    ASSERT_EQ(::chmod(at("Datei").c_str(), 0644), 0);
    EXPECT_EQ(os::close_folder_to_others(at("Datei")), std::nullopt);
    EXPECT_EQ(status_of(at("Datei")).st_mode & 07777, 0644u);
}

TEST_F(OsTest, WritingAFileMakesItOrReplacesItWhole) {
    ScopedUmask umask(022);
    const std::string path = at("Grüße.png");
    os::write_file(path, std::string("lang\0und mehr", 13));
    EXPECT_EQ(testing::read_file(path), std::string("lang\0und mehr", 13));
    EXPECT_EQ(status_of(path).st_mode & 07777, 0644u) << "the rights new files get";
    os::write_file(path, "kurz");
    EXPECT_EQ(testing::read_file(path), "kurz");
    fs::create_directory(fs_path(at("Ordner")));
    try {
        os::write_file(at("Ordner"), "x");
        FAIL() << "nothing thrown";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::is_a_directory);
        EXPECT_NE(std::string(e.what()).find(at("Ordner")), std::string::npos) << e.what();
    }
}

TEST(OsProcessId, IsTheSystemsNumberOfThisProcess) {
    EXPECT_EQ(os::process_id(), static_cast<std::uint64_t>(::getpid()));
}

TEST_F(OsTest, APrivateFileIsTheUsersAloneWhateverTheUmask) {
    for (const mode_t mask : {mode_t(0), mode_t(022), mode_t(0277)}) {
        ScopedUmask umask(mask);
        const std::string path = at("privat-" + std::to_string(mask));
        os::write_private_file(path, "{}");
        EXPECT_EQ(status_of(path).st_mode & 07777, 0600u) << "umask " << mask;
        EXPECT_EQ(testing::read_file(path), "{}");
    }
}

TEST_F(OsTest, APrivateFileNeverReplacesWhatIsThere) {
    const std::string path = at("Grüße.json");
    testing::write_file(path, "alt");
    try {
        os::write_private_file(path, "neu");
        FAIL() << "nothing thrown";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::file_exists);
    }
    EXPECT_EQ(testing::read_file(path), "alt");
    fs::create_symlink(fs_path(at("Ziel")), fs_path(at("Verweis")));
    EXPECT_THROW(os::write_private_file(at("Verweis"), "neu"), std::system_error);
    EXPECT_FALSE(fs::exists(fs_path(at("Ziel")))) << "a link is not followed";
}

TEST_F(OsTest, ACopyKeepsTheContentAndBothTimesToTheNanosecond) {
    const std::string from = at("Vorlage.example");
    const std::string to = at("Grüße.json");
    testing::write_file(from, "{\"base_url\": \"http://127.0.0.1\"}");
    const timespec times[2] = {{1700000000, 123456789}, {1600000000, 987654321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, from.c_str(), times, 0), 0);
    os::copy_file_with_times(from, to);
    const struct stat st = status_of(to);  // before a read moves the access time
    EXPECT_EQ(testing::read_file(to), testing::read_file(from));
    EXPECT_EQ(st.st_atim.tv_sec, 1700000000);
    EXPECT_EQ(st.st_atim.tv_nsec, 123456789);
    EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(OsTest, ACopyFromAFifoOrOntoAFileMakesNothing) {
    const std::string fifo = at("Röhre");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(thrown_text<std::runtime_error>([&] { os::copy_file_with_times(fifo, at("Kopie")); }),
              fifo + ": keine reguläre Datei");
    EXPECT_FALSE(fs::exists(fs_path(at("Kopie"))));
    testing::write_file(at("Quelle"), "neu");
    testing::write_file(at("Kopie"), "alt");
    EXPECT_THROW(os::copy_file_with_times(at("Quelle"), at("Kopie")), std::system_error);
    EXPECT_EQ(testing::read_file(at("Kopie")), "alt");
}

TEST_F(OsTest, RemovingTakesFilesAndLinksButNeverAFolder) {
    testing::write_file(at("Grüße.db"), "x");
    EXPECT_TRUE(os::remove_file(at("Grüße.db")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(fs_path(at("Grüße.db")))));
    EXPECT_FALSE(os::remove_file(at("Grüße.db"))) << "nothing there any more";

    fs::create_symlink(fs_path(at("nirgends")), fs_path(at("Verweis")));
    EXPECT_TRUE(os::remove_file(at("Verweis")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(fs_path(at("Verweis")))));

    fs::create_directory(fs_path(at("Ordner.db")));
    EXPECT_THROW(os::remove_file(at("Ordner.db")), std::system_error);
    EXPECT_TRUE(fs::is_directory(fs_path(at("Ordner.db"))));
}

// ---- Libraries --------------------------------------------------------------------------

TEST(OsLibrary, LoadsALibraryAndFindsItsFunctions) {
    const std::optional<os::Library> curl = os::load_library("libcurl.so.4");
    ASSERT_TRUE(curl);
    using Version = const char* (*)();
    auto version = reinterpret_cast<Version>(os::find_symbol(*curl, "curl_version"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(std::string(version()).rfind("libcurl/", 0), 0u) << version();
    EXPECT_EQ(os::find_symbol(*curl, "curl_gibt_es_nicht"), nullptr);
    EXPECT_FALSE(os::load_library("libgibtesnicht.so.7"));
}

// ---- The end of the session ------------------------------------------------------------

// The signal mask is the whole process's business, so these run in a process
// of their own: this test program, started again with
// DAYWEAVE_SESSION_END_CHILD set, is that process from its start, before
// gtest or any thread.
[[maybe_unused]] const bool session_end_child = [] {
    const char* mode = std::getenv("DAYWEAVE_SESSION_END_CHILD");
    if (!mode) return false;
    os::hold_session_end();
    if (std::string(mode) == "release") {
        os::release_session_end();
    } else {
        os::watch_session_end([] {
            std::puts("ENDE");
            std::fflush(stdout);
        });
    }
    std::puts("BEREIT");
    std::fflush(stdout);
    for (;;) std::this_thread::sleep_for(seconds{1});
}();

std::unique_ptr<testing::ChildProcess> session_child(const std::string& mode) {
    return std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{os::executable_path()},
        std::map<std::string, std::optional<std::string>>{{"DAYWEAVE_SESSION_END_CHILD", mode}});
}

// Whether the child prints `expected` as its next line in time.
bool next_line_is(testing::ChildProcess& child, const std::string& expected) {
    return child.read_line(10000) == expected;
}

TEST(OsSessionEnd, EachRequestToEndReachesTheWatcherAndTheProcessLivesOn) {
    auto child = session_child("watch");
    ASSERT_TRUE(next_line_is(*child, "BEREIT"));
    for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGTERM}) {
        child->signal(sig);
        EXPECT_TRUE(next_line_is(*child, "ENDE")) << "signal " << sig;
        EXPECT_TRUE(child->running()) << "signal " << sig;
    }
}

TEST(OsSessionEnd, ReleasedARequestToEndEndsTheProcess) {
    auto child = session_child("release");
    ASSERT_TRUE(next_line_is(*child, "BEREIT"));
    child->signal(SIGTERM);
    EXPECT_EQ(child->wait(10000), -SIGTERM);
}

}  // namespace
}  // namespace dayweave
