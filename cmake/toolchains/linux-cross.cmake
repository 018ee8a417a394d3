# Shared by the Linux cross toolchains: Debian's cross compiler for
# velmora_triple (g++-<triple>, which finds the target's headers and libraries
# itself), and the target's programs (the C++ tests, the digest) run under
# qemu-user with the target's libraries from /usr/<triple>. The including file
# sets velmora_triple and CMAKE_SYSTEM_PROCESSOR. Only the target is named
# here: a Python build takes its headers and pybind11 from its own settings.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${velmora_triple}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR} -L /usr/${velmora_triple})
