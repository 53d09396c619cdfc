#pragma once
// windows.h as the backend includes it: without its min/max macros, which
// would break std::min and std::max (libstdc++ asks for that too).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
