// Smoke check of the Windows cross build: Tcl/Tk, SQLite and libcurl linked
// statically the way the program links them, run under wine. Prints one
// "name: value" line per check and returns 0 only if all of them hold.
// winsock2.h (through curl.h) has to come before windows.h.
#include <curl/curl.h>
#include <windows.h>

#include <png.h>
#include <sqlite3.h>
#include <tcl.h>
#include <tk.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// The folder of the exe, in UTF-8: the script library is looked up beside it.
std::string exe_folder() {
  wchar_t wide[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, wide, MAX_PATH);
  if (n == 0 || n == MAX_PATH) return {};
  std::wstring path(wide, n);
  path.resize(path.find_last_of(L"\\/"));
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()),
                                        nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), utf8.data(), bytes,
                      nullptr, nullptr);
  return utf8;
}

// Runs one command given as words; the result or error text lands in result.
bool call(Tcl_Interp* interp, std::initializer_list<const char*> words, std::string& result) {
  std::vector<Tcl_Obj*> objv;
  for (const char* w : words) {
    objv.push_back(Tcl_NewStringObj(w, -1));
    Tcl_IncrRefCount(objv.back());
  }
  const int code =
      Tcl_EvalObjv(interp, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL);
  for (Tcl_Obj* o : objv) Tcl_DecrRefCount(o);
  result = Tcl_GetStringResult(interp);
  return code == TCL_OK;
}

int failures = 0;

void report(const char* name, const std::string& value, bool ok) {
  std::printf("%s: %s%s\n", name, value.c_str(), ok ? "" : "  <- FEHLER");
  if (!ok) ++failures;
}

}  // namespace

int main(int, char** argv) {
  report("acp", std::to_string(GetACP()), GetACP() == CP_UTF8);

  Tcl_FindExecutable(argv[0]);
  Tcl_Interp* interp = Tcl_CreateInterp();
  const std::string lib = exe_folder() + "/lib";
  Tcl_SetVar2Ex(interp, "tcl_library", nullptr, Tcl_NewStringObj((lib + "/tcl8.6").c_str(), -1),
                TCL_GLOBAL_ONLY);
  Tcl_SetVar2Ex(interp, "tk_library", nullptr, Tcl_NewStringObj((lib + "/tk8.6").c_str(), -1),
                TCL_GLOBAL_ONLY);
  if (Tcl_Init(interp) != TCL_OK) {
    report("Tcl_Init", Tcl_GetStringResult(interp), false);
    return 1;
  }
  if (Tk_Init(interp) != TCL_OK) {
    report("Tk_Init", Tcl_GetStringResult(interp), false);
    return 1;
  }
  std::string r;
  bool ok = call(interp, {"tk", "windowingsystem"}, r);
  report("windowingsystem", r, ok && r == "win32");
  ok = call(interp, {"encoding", "system"}, r);
  report("encoding system", r, ok && r == "utf-8");
  // A cursor from the exe's resources: missing ones give "bad cursor spec".
  ok = call(interp, {"toplevel", ".t", "-cursor", "X_cursor"}, r);
  report("toplevel", r, ok);
  ok = ok && call(interp, {"update"}, r);
  ok = ok && call(interp, {"winfo", "exists", ".t"}, r);
  report("winfo exists .t", r, ok && r == "1");
  // Mapped: the window really is on the (wine) screen.
  ok = call(interp, {"winfo", "ismapped", ".t"}, r);
  report("winfo ismapped .t", r, ok && r == "1");
  ok = call(interp, {"winfo", "exists", "."}, r);
  report("winfo exists .", r, ok && r == "1");
  ok = call(interp, {"ttk::style", "theme", "use"}, r);
  report("ttk theme", r, ok && !r.empty());
  call(interp, {"destroy", "."}, r);
  Tcl_DeleteInterp(interp);

  // Built with Debian's options: DELETE ... LIMIT needs them in the generated
  // parser, sqrt() the math functions, the rest must read as on Linux.
  sqlite3* db = nullptr;
  char* error = nullptr;
  ok = sqlite3_open(":memory:", &db) == SQLITE_OK &&
       sqlite3_exec(db,
                    "CREATE TABLE t(x); INSERT INTO t VALUES (1), (2);"
                    "DELETE FROM t ORDER BY x LIMIT 1; SELECT sqrt(4);",
                    nullptr, nullptr, &error) == SQLITE_OK;
  report("sqlite", std::string(sqlite3_libversion()) + (error ? std::string(" ") + error : ""), ok);
  sqlite3_free(error);
  sqlite3_close(db);
  for (const char* option :
       {"USE_URI", "MAX_VARIABLE_NUMBER=250000", "SECURE_DELETE", "ENABLE_FTS5", "THREADSAFE=1"}) {
    report("sqlite option", option, sqlite3_compileoption_used(option) == 1);
  }

  ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  const std::string ssl = info->ssl_version ? info->ssl_version : "";
  report("curl", std::string(info->version) + " " + ssl,
         ok && ssl.find("Schannel") != std::string::npos);
  curl_global_cleanup();

  report("libpng", png_get_libpng_ver(nullptr), png_access_version_number() >= 10600);

  std::printf("%s\n", failures == 0 ? "ok" : "FEHLER");
  return failures == 0 ? 0 : 1;
}
