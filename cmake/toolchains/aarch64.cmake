# aarch64 Linux, cross-compiled with Debian's g++-aarch64-linux-gnu and run
# under qemu-aarch64:
#   cmake -S . -B build/aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64.cmake \
#         -DVELMORA_PYTHON=OFF -DVELMORA_DIGEST=ON
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(velmora_triple aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
