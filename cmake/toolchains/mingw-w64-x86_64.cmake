# Windows x86-64, cross-compiled with Debian's MinGW-w64 GCC and run under
# Wine:
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake \
#         -DVELMORA_PYTHON=OFF -DVELMORA_DIGEST=ON
# std::thread needs the posix thread model (g++-mingw-w64-x86-64-posix): its
# compiler is x86_64-w64-mingw32-g++-posix, or x86_64-w64-mingw32-g++ where
# that is the only one. Programs are linked statically, so that Wine needs no
# MinGW DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
find_program(VELMORA_MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++ REQUIRED)
set(CMAKE_CXX_COMPILER ${VELMORA_MINGW_CXX})
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
find_program(VELMORA_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(VELMORA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMORA_WINE})
endif()
