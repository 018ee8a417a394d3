# i686 Linux on an x86-64 host (Debian's g++-multilib), with SSE2 math: x87
# math keeps wider intermediates, which would change results, and the core
# refuses to compile with it. The programs run natively.
#   cmake -S . -B build/i686 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686.cmake \
#         -DVELMORA_PYTHON=OFF -DVELMORA_DIGEST=ON
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
