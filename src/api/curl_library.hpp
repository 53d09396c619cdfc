#pragma once
// libcurl's API, loaded on first use instead of linked: the program starts
// without the HTTP, TLS and Kerberos libraries in memory (about 7 MB resident)
// and maps them with its first request. Include this instead of <curl/curl.h>.
//
// curl_library.cpp defines the curl_* functions the transport calls; each
// loads libcurl.so.4 through the OS layer on first use (once, on whichever
// thread comes first, the others wait) and forwards to it. The program does not call
// curl_global_init: it runs, with CURL_GLOBAL_DEFAULT, right after loading. When the
// library can't be loaded, curl_easy_init and curl_url give nullptr and the
// rest report CURLE_FAILED_INIT or do nothing.
//
// The Windows build links libcurl statically instead (CURL_STATICLIB) and
// leaves curl_library.cpp out: the same calls reach curl itself, and
// curl_easy_init runs the global initialisation on first use.
#include <curl/curl.h>
