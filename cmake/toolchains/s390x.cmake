# s390x Linux (big-endian), cross-compiled with Debian's g++-s390x-linux-gnu and
# run under qemu-s390x:
#   cmake -S . -B build/s390x -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/s390x.cmake \
#         -DVELMORA_PYTHON=OFF -DVELMORA_DIGEST=ON
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(velmora_triple s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
