# NEWMAT (Debian libnewmat10-dev) ships neither a CMake config nor a .pc file.
# Defines NEWMAT::newmat. Its headers put `using namespace std` at global scope: include
# them in .cpp files only.
find_path(NEWMAT_INCLUDE_DIR newmat.h PATH_SUFFIXES newmat)
find_library(NEWMAT_LIBRARY NAMES newmat)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(NEWMAT REQUIRED_VARS NEWMAT_LIBRARY NEWMAT_INCLUDE_DIR)
if(NEWMAT_FOUND AND NOT TARGET NEWMAT::newmat)
  add_library(NEWMAT::newmat UNKNOWN IMPORTED GLOBAL)
  set_target_properties(NEWMAT::newmat PROPERTIES
    IMPORTED_LOCATION "${NEWMAT_LIBRARY}" INTERFACE_INCLUDE_DIRECTORIES "${NEWMAT_INCLUDE_DIR}")
endif()
