# Package configuration of the Velmora C++ core: find_package(Velmora) defines
# the imported target Velmora::core (static library, headers under velmora/).
include(CMakeFindDependencyMacro)
find_dependency(Threads)
include("${CMAKE_CURRENT_LIST_DIR}/VelmoraTargets.cmake")
