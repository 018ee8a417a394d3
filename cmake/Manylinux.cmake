# Link options for a manylinux wheel (VELMORA_MANYLINUX=ON, set by .ci/wheels):
# the extension module must load on any x86-64 or aarch64 Linux with glibc 2.28
# or newer and without GCC 12's libstdc++, so that auditwheel rates it
# manylinux_2_28 (aarch64 is built with cmake/toolchains/aarch64.cmake).
#   - libstdc++ is linked statically, its symbols kept private by the version
#     script; libgcc_s (unwinder) stays shared, as manylinux allows;
#   - the few glibc functions that GCC 12's libstdc++ or our code would take
#     in a version newer than 2.28 are wrapped to their oldest version
#     (cmake/glibc_compat.cpp);
#   - unused sections are dropped, so the parts of libstdc++ the module never
#     calls (std::random_device and its arc4random, glibc 2.36) are not linked.
# The compiled code is the same as in any other build: only the link differs.
function(velmora_manylinux_module target)
  if(NOT (CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|aarch64|arm64)$"
          AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"))
    message(FATAL_ERROR "VELMORA_MANYLINUX=ON needs GCC on x86-64 or aarch64 Linux, "
      "not ${CMAKE_CXX_COMPILER_ID} on ${CMAKE_SYSTEM_NAME} ${CMAKE_SYSTEM_PROCESSOR}")
  endif()
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/glibc_compat.cpp)
  # Its .symver directives must reach the assembler: keep it out of LTO.
  set_source_files_properties(${PROJECT_SOURCE_DIR}/cmake/glibc_compat.cpp
    TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS -fno-lto)
  target_link_options(${target} PRIVATE
    -static-libstdc++
    -Wl,--wrap=pow,--wrap=pthread_once,--wrap=__pthread_key_create,--wrap=pthread_create
    -Wl,--gc-sections
    # Before glibc 2.34 the thread functions live in libpthread: name it, so
    # that an older glibc loads it (on a newer one it is an empty stub).
    -Wl,--push-state,--no-as-needed -l:libpthread.so.0 -Wl,--pop-state
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/_Velmora.map)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/_Velmora.map)
endfunction()
