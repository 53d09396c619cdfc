// A googletest program from the Windows prefix, run by ctest through wine: the
// discovery at build time and the test run both go through the emulator.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <windows.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The posix-thread compilers: std::thread and std::mutex exist and work.
TEST(WinSmoke, ThreadsRunAndJoin) {
  std::mutex m;
  int sum = 0;
  std::vector<std::thread> threads;
  for (int i = 1; i <= 4; ++i) {
    threads.emplace_back([&m, &sum, i] {
      std::lock_guard<std::mutex> lock(m);
      sum += i;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(sum, 10);
}

// SQLite takes UTF-8 file names on Windows too: the file appears under its
// real (wide) name.
TEST(WinSmoke, SqliteFileWithAUmlautInItsName) {
  const wchar_t* temp = _wgetenv(L"TEMP");
  ASSERT_NE(temp, nullptr);
  const std::wstring wide = std::wstring(temp) + L"\\Grüße-smoke.sqlite";
  DeleteFileW(wide.c_str());
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string path(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, path.data(), bytes, nullptr, nullptr);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES ('ä')", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  EXPECT_NE(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(DeleteFileW(wide.c_str()));
}
