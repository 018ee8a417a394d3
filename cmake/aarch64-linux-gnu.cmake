# Cross-compiling for 64-bit ARM Linux with Debian's GCC cross toolchain
# (g++-aarch64-linux-gnu: GCC 12 and glibc 2.36 for arm64, the same releases as
# the x86-64 build). .ci/wheels builds the aarch64 wheels with it:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake ...
# Only the target is named here: the Python headers and pybind11 come from the
# build's own settings, not from a target root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
