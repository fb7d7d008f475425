# Dependencies and compiler settings shared by every target.
find_package(MPI REQUIRED COMPONENTS C CXX)
find_package(Threads REQUIRED)

# BLAS and LAPACK resolve to OpenBLAS directly, independent of the
# alternatives system (libopenblas carries LAPACK as well).
set(BLA_VENDOR OpenBLAS)
find_package(BLAS REQUIRED)
find_package(LAPACK REQUIRED)

find_package(PNG REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_library(SCALAPACK_LIBRARY NAMES scalapack-openmpi scalapack)

set(SUITE_WARNINGS -Wall -Wextra -Wno-unused-parameter)
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${SUITE_WARNINGS}>")

if(SUITE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(SUITE_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

set(SUITE_EXPORT_SET CorvaneTargets)

# Install a target into the suite's export set (libraries, headers, programs).
function(suite_install_targets)
  install(TARGETS ${ARGN} EXPORT ${SUITE_EXPORT_SET}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endfunction()
