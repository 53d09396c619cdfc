// The OS layer's Windows half against the real system (wine or Windows):
// files through the wide calls, their times, refusals, the program's own
// path and the local time.
#include "platform/os.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "platform/win32/wide.hpp"
#include "platform/win32/windows_api.hpp"
#include "win32_test_support.hpp"

namespace dayweave::os {
namespace {

using namespace std::chrono;
using win32::testing::ScopedVariable;
using win32::testing::TempFolder;

std::errc error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::system_error& e) {
        return static_cast<std::errc>(e.code().value());
    }
    return std::errc{};
}

TEST(Win32OsTest, APrivateFileReadsBackWithItsTimes) {
    TempFolder folder;
    const std::string path = folder.file("Gr\xC3\xBC\xC3\x9F" "e.json");
    const FileTimes times{FileTime{sys_days{2024y / June / 7} + 5h + 6min},
                          FileTime{sys_days{2023y / March / 4} + 8h + nanoseconds{12345678}}};
    write_private_file(path, std::string("{\"a\":\0}", 7), times);
    FileTimes read{};
    EXPECT_EQ(read_regular_file(path, 1024, {}, &read), std::string("{\"a\":\0}", 7));
    // Windows keeps 100-ns ticks: the last 78 ns are cut. The access time is
    // not compared: opening the file to read it may move it (wine does).
    EXPECT_EQ(read.modified, times.modified - nanoseconds{78});
    EXPECT_EQ(open_regular_file(path).size(), 7u);
}

TEST(Win32OsTest, NothingIsEverReplacedOrReadPastItsLimit) {
    TempFolder folder;
    const std::string path = folder.file("a.txt");
    write_private_file(path, "first");
    EXPECT_EQ(error_of([&] { write_private_file(path, "second"); }), std::errc::file_exists);
    EXPECT_EQ(read_regular_file(path), "first");
    try {
        read_regular_file(path, 4, "Die Konfiguration");
        FAIL() << "no refusal";
    } catch (const std::system_error&) {
        FAIL() << "a refusal of our own is no system error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Die Konfiguration ist größer als 0 MB: " + path);
    }
}

TEST(Win32OsTest, FoldersAndDevicesAreNoRegularFiles) {
    TempFolder folder;
    for (const std::string& path : {folder.path(), std::string("NUL")}) {
        try {
            open_regular_file(path);
            FAIL() << path << " opened";
        } catch (const std::system_error& e) {
            FAIL() << path << ": " << e.what();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), path + ": keine reguläre Datei");
        }
    }
    EXPECT_EQ(error_of([&] { open_regular_file(folder.file("fehlt")); }), std::errc::no_such_file_or_directory);
}

TEST(Win32OsTest, FoldersAreMadeWithTheirParentsAndKept) {
    TempFolder folder;
    const std::string nested = folder.file("a\\b\\c");
    create_private_folder(nested);
    create_private_folder(nested);  // an existing one is no failure
    EXPECT_TRUE(std::filesystem::is_directory(win32::to_wide(nested)));
    write_private_file(folder.file("datei"), "x");
    EXPECT_NE(error_of([&] { create_private_folder(folder.file("datei")); }), std::errc{});
}

TEST(Win32OsTest, RemovingTellsWhetherAFileWasThereAndSparesFolders) {
    TempFolder folder;
    write_private_file(folder.file("a"), "x");
    EXPECT_TRUE(remove_file(folder.file("a")));
    EXPECT_FALSE(remove_file(folder.file("a")));
    EXPECT_FALSE(remove_file(folder.file("fehlt\\a")));
    create_private_folder(folder.file("ordner"));
    EXPECT_NE(error_of([&] { remove_file(folder.file("ordner")); }), std::errc{});
    EXPECT_TRUE(std::filesystem::is_directory(win32::to_wide(folder.file("ordner"))));
}

TEST(Win32OsTest, ACopyKeepsContentAndTimes) {
    TempFolder folder;
    const FileTimes times{FileTime{sys_days{2022y / January / 2}}, FileTime{sys_days{2022y / February / 3}}};
    write_private_file(folder.file("from"), "inhalt", times);
    copy_file_with_times(folder.file("from"), folder.file("to"));
    FileTimes copied{};
    EXPECT_EQ(read_regular_file(folder.file("to"), 100, {}, &copied), "inhalt");
    EXPECT_EQ(copied.modified, times.modified);
    EXPECT_EQ(error_of([&] { copy_file_with_times(folder.file("from"), folder.file("to")); }), std::errc::file_exists);
}

TEST(Win32OsTest, TheHomeFolderIsTheProfileWhateverHomeSays) {
    ScopedVariable unix_home("HOME", "H:\\");
    {
        ScopedVariable home("USERPROFILE", "C:\\Benutzer\\J\xC3\xBCrgen");
        EXPECT_EQ(home_folder(), "C:\\Benutzer\\J\xC3\xBCrgen");
    }
    ScopedVariable home("USERPROFILE", nullptr);
    const std::string profile = home_folder();
    EXPECT_FALSE(profile.empty());
    EXPECT_NE(profile, "H:\\");
    EXPECT_TRUE(std::filesystem::is_directory(win32::to_wide(profile))) << profile;
}

TEST(Win32OsTest, TheProgramKnowsItsPathAndArguments) {
    const std::string exe = executable_path();
    EXPECT_EQ(exe.substr(exe.size() - 4), ".exe") << exe;
    EXPECT_TRUE(std::filesystem::is_regular_file(win32::to_wide(exe)));
    char* none[] = {nullptr};
    const std::vector<std::string> arguments = utf8_arguments(0, none);
    ASSERT_FALSE(arguments.empty());
    EXPECT_NE(arguments[0].find("win32"), std::string::npos) << arguments[0];  // the test program's own name
}

TEST(Win32OsTest, LocalTimeAndItsOffsetAgree) {
    const SystemTime instant = floor<microseconds>(sys_days{2024y / July / 1} + 10h + 30min + microseconds{5});
    const LocalTime local = to_local_time(instant);
    EXPECT_EQ(local.time_since_epoch() - utc_offset_at(local), instant.time_since_epoch());
    const SystemTime winter = floor<microseconds>(sys_days{2024y / January / 15} + 12h);
    const LocalTime local_winter = to_local_time(winter);
    EXPECT_EQ(local_winter.time_since_epoch() - utc_offset_at(local_winter), winter.time_since_epoch());
}

TEST(Win32OsTest, LibrariesLoadByNameAndGiveTheirFunctions) {
    const std::optional<Library> kernel = load_library("kernel32.dll");
    ASSERT_TRUE(kernel);
    EXPECT_NE(find_symbol(*kernel, "GetTickCount"), nullptr);
    EXPECT_EQ(find_symbol(*kernel, "KeineSolcheFunktion"), nullptr);
    EXPECT_FALSE(load_library("dayweave-keine-solche-bibliothek.dll"));
}

}  // namespace
}  // namespace dayweave::os
