# Cross build for 64-bit Windows with Debian's mingw-w64.
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DDAYWEAVE_WIN_DEPS=$(tools/build-win-deps.sh)
# The posix-thread compilers are used: the win32-thread ones lack std::thread
# and std::mutex. Everything links statically, so the exe needs system DLLs only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DAYWEAVE_WIN_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DAYWEAVE_WIN_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DAYWEAVE_WIN_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${DAYWEAVE_WIN_TRIPLET}-windres)
set(CMAKE_AR ${DAYWEAVE_WIN_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${DAYWEAVE_WIN_TRIPLET}-ranlib CACHE FILEPATH "")

# The prefix tools/build-win-deps.sh printed (Tcl/Tk, SQLite, libcurl, libpng,
# googletest). try_compile projects read the toolchain again without the cache,
# so the value is handed on to them explicitly.
set(DAYWEAVE_WIN_DEPS "${DAYWEAVE_WIN_DEPS}" CACHE PATH
    "Prefix with the Windows builds of the dependencies")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DAYWEAVE_WIN_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${DAYWEAVE_WIN_TRIPLET})
set(_dayweave_pc_dirs /usr/${DAYWEAVE_WIN_TRIPLET}/lib/pkgconfig)
if(DAYWEAVE_WIN_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${DAYWEAVE_WIN_DEPS}")
  list(PREPEND _dayweave_pc_dirs "${DAYWEAVE_WIN_DEPS}/lib/pkgconfig")
endif()
# Host programs (wine, tclsh, pkg-config) come from the host; headers, libraries
# and package files only from the Windows roots.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config must not hand out the host's Linux libraries.
list(JOIN _dayweave_pc_dirs ":" _dayweave_pc_dirs)
set(ENV{PKG_CONFIG_LIBDIR} "${_dayweave_pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# ctest and gtest_discover_tests run the test programs through wine, by way
# of a script that starts again only a start that wine failed outright.
find_program(DAYWEAVE_WINE NAMES wine wine64)
if(DAYWEAVE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../tools/wine-test-run.sh")
endif()
