# Test helpers: one line per GoogleTest binary or MPI test.
#
#   suite_add_gtest(NAME name SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS l])
#   suite_add_mpi_test(NAME name TARGET exe NP 4 [ARGS ...] [LABELS l])
#   suite_add_mpi_gtest(NAME name SOURCES ... LIBS ... NP 1 2 4 6)
#
# MPI tests run through mpiexec as root, with more ranks than cores, and with
# OpenMPI's single-copy shared-memory mechanism off (it needs ptrace rights
# that containers do not grant).
include(GoogleTest)
find_package(GTest REQUIRED)

set(SUITE_MPI_ENV
  OMPI_ALLOW_RUN_AS_ROOT=1
  OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
  OMPI_MCA_btl_vader_single_copy_mechanism=none
  OMPI_MCA_rmaps_base_oversubscribe=1
  OPENBLAS_NUM_THREADS=1
  OMP_NUM_THREADS=1)
# OpenMPI loads its components with dlopen and unloads them at finalize, so
# LeakSanitizer reports their allocations without usable stacks; under the
# sanitizers MPI tests keep ASan/UBSan but not leak detection (our own code's
# leaks are caught by the non-MPI tests and the Corvane allocator balance).
if(SUITE_SANITIZE)
  list(APPEND SUITE_MPI_ENV ASAN_OPTIONS=detect_leaks=0)
endif()
set(SUITE_MPIEXEC ${MPIEXEC_EXECUTABLE} --oversubscribe)

# Targets whose tests carry the label "threads" are collected so that the
# ThreadSanitizer stage can build just them (target suite_thread_tests).
function(suite_note_thread_target name labels)
  if("threads" IN_LIST labels)
    set_property(GLOBAL APPEND PROPERTY SUITE_THREAD_TEST_TARGETS ${name})
  endif()
endfunction()

function(suite_add_gtest)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  suite_note_thread_target(${T_NAME} "${T_LABELS}")
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${T_NAME}
    PROPERTIES ENVIRONMENT "OPENBLAS_NUM_THREADS=1" LABELS "${T_LABELS}"
    DISCOVERY_TIMEOUT 60)
endfunction()

function(suite_add_mpi_test)
  cmake_parse_arguments(T "" "NAME;TARGET;NP;TIMEOUT" "ARGS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_test(NAME ${T_NAME}
    COMMAND ${SUITE_MPIEXEC} ${MPIEXEC_NUMPROC_FLAG} ${T_NP} ${MPIEXEC_PREFLAGS}
            $<TARGET_FILE:${T_TARGET}> ${MPIEXEC_POSTFLAGS} ${T_ARGS})
  set_tests_properties(${T_NAME} PROPERTIES
    ENVIRONMENT "${SUITE_MPI_ENV}" LABELS "mpi;${T_LABELS}" TIMEOUT ${T_TIMEOUT}
    PROCESSORS ${T_NP})
endfunction()

# A GoogleTest binary run under mpiexec once per process count in NP.
# Link suite_mpi_gtest_main (initialises MPI, silences output of ranks > 0).
function(suite_add_mpi_gtest)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;NP;ARGS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  suite_note_thread_target(${T_NAME} "${T_LABELS}")
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} suite_mpi_gtest_main)
  foreach(np IN LISTS T_NP)
    suite_add_mpi_test(NAME ${T_NAME}.np${np} TARGET ${T_NAME} NP ${np}
      ARGS ${T_ARGS} LABELS "${T_LABELS}" TIMEOUT "${T_TIMEOUT}")
  endforeach()
endfunction()
