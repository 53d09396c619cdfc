#include "api/curl_library.hpp"

#include <cstdarg>
#include <mutex>

#include "platform/os.hpp"

namespace {

struct CurlLibrary {
    bool loaded = false;
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_reset) easy_reset = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_free) free = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_cleanup) url_cleanup = nullptr;
    decltype(&::curl_url_get) url_get = nullptr;
    decltype(&::curl_url_set) url_set = nullptr;
};

template <class Function>
bool find(dayweave::os::Library handle, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dayweave::os::find_symbol(handle, name));
    return function != nullptr;
}

// Any thread; the first call loads and initialises, the others wait for it.
// The handle stays open for the life of the process.
const CurlLibrary& curl() {
    static CurlLibrary library;
    static std::once_flag once;
    std::call_once(once, [] {
        const std::optional<dayweave::os::Library> loaded = dayweave::os::load_library("libcurl.so.4");
        if (!loaded) return;
        const dayweave::os::Library handle = *loaded;
        CurlLibrary& l = library;
        bool complete = find(handle, "curl_global_init", l.global_init) && find(handle, "curl_easy_init", l.easy_init) &&
                        find(handle, "curl_easy_cleanup", l.easy_cleanup) && find(handle, "curl_easy_reset", l.easy_reset) &&
                        find(handle, "curl_easy_setopt", l.easy_setopt) && find(handle, "curl_easy_perform", l.easy_perform) &&
                        find(handle, "curl_easy_getinfo", l.easy_getinfo) &&
                        find(handle, "curl_easy_strerror", l.easy_strerror) &&
                        find(handle, "curl_slist_append", l.slist_append) &&
                        find(handle, "curl_slist_free_all", l.slist_free_all) && find(handle, "curl_free", l.free) &&
                        find(handle, "curl_url", l.url) && find(handle, "curl_url_cleanup", l.url_cleanup) &&
                        find(handle, "curl_url_get", l.url_get) && find(handle, "curl_url_set", l.url_set);
        l.loaded = complete && l.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    });
    return library;
}

}  // namespace

// The names in parentheses: curl.h defines the variadic ones as macros too.
extern "C" {

CURL* curl_easy_init() { return curl().loaded ? curl().easy_init() : nullptr; }

void curl_easy_cleanup(CURL* handle) {
    if (curl().loaded) curl().easy_cleanup(handle);
}

void curl_easy_reset(CURL* handle) {
    if (curl().loaded) curl().easy_reset(handle);
}

// The one argument's type follows from the option's number, as libcurl reads it.
CURLcode(curl_easy_setopt)(CURL* handle, CURLoption option, ...) {
    const CurlLibrary& l = curl();
    if (!l.loaded) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) result = l.easy_setopt(handle, option, va_arg(args, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT) result = l.easy_setopt(handle, option, va_arg(args, void*));
    else if (option < CURLOPTTYPE_OFF_T) result = l.easy_setopt(handle, option, va_arg(args, void (*)()));
    else if (option < CURLOPTTYPE_BLOB) result = l.easy_setopt(handle, option, va_arg(args, curl_off_t));
    else result = l.easy_setopt(handle, option, va_arg(args, void*));
    va_end(args);
    return result;
}

CURLcode curl_easy_perform(CURL* handle) { return curl().loaded ? curl().easy_perform(handle) : CURLE_FAILED_INIT; }

// Every kind of information is written through a pointer.
CURLcode(curl_easy_getinfo)(CURL* handle, CURLINFO info, ...) {
    const CurlLibrary& l = curl();
    if (!l.loaded) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    CURLcode result = l.easy_getinfo(handle, info, va_arg(args, void*));
    va_end(args);
    return result;
}

const char* curl_easy_strerror(CURLcode code) {
    return curl().loaded ? curl().easy_strerror(code) : "libcurl.so.4 konnte nicht geladen werden";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    return curl().loaded ? curl().slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (curl().loaded) curl().slist_free_all(list);
}

void curl_free(void* memory) {
    if (curl().loaded) curl().free(memory);
}

CURLU* curl_url() { return curl().loaded ? curl().url() : nullptr; }

void curl_url_cleanup(CURLU* handle) {
    if (curl().loaded) curl().url_cleanup(handle);
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
    return curl().loaded ? curl().url_get(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
    return curl().loaded ? curl().url_set(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

}  // extern "C"
