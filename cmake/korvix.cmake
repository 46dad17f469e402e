# korvix_library(<name> DEPS <libs...> [LIBS <system libs...>])
# Builds the static library korvix_<name> from every .cpp below the calling
# directory (subdirectories included).
# SMALL: an optimised build compiles the library for size (-Os), except the
# sources matched by the globs after HOT (relative to the directory), which
# keep -O2.  The menus, logons, editors and windows run once per key or per
# call and gain nothing measurable from -O2, while their code at -O2 is
# twice as large, and that much more of it is resident in every node.
function(korvix_library name)
  cmake_parse_arguments(KL "SMALL" "" "DEPS;LIBS;HOT" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(korvix_${name} STATIC ${srcs})
  if(KL_SMALL)
    target_compile_options(korvix_${name} PRIVATE $<$<CONFIG:Release,RelWithDebInfo>:-Os>)
    foreach(g ${KL_HOT})
      file(GLOB_RECURSE hot CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${g})
      set_source_files_properties(${hot} TARGET_DIRECTORY korvix_${name} PROPERTIES
                                  COMPILE_OPTIONS $<$<CONFIG:Release,RelWithDebInfo>:-O2>)
    endforeach()
  endif()
  target_include_directories(korvix_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  foreach(d ${KL_DEPS})
    target_link_libraries(korvix_${name} PUBLIC korvix_${d})
  endforeach()
  if(KL_LIBS)
    target_link_libraries(korvix_${name} PUBLIC ${KL_LIBS})
  endif()
endfunction()

# korvix_tests(<subsystem> DEPS <libs...>)
# One test program per tests/<subsystem>/*_test.cpp, each linked with the
# shared test support library, so that a broken test file stops only itself.
# C++ tests find the trees through the KORVIX_SOURCE_DIR and KORVIX_BUILD_DIR
# macros (and KORVIX_BUILD in the environment).
# Python tests (*_test.py) run with /usr/bin/python3 and get the build
# directory in KORVIX_BUILD.
function(korvix_tests sub)
  cmake_parse_arguments(KT "" "" "DEPS" ${ARGN})
  file(GLOB cpps CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src ${cpps})
    get_filename_component(base ${src} NAME_WE)
    set(exe test_${sub}_${base})
    add_executable(${exe} ${src})
    target_link_libraries(${exe} PRIVATE korvix_testsupport GTest::gtest_main GTest::gmock)
    target_compile_definitions(${exe} PRIVATE KORVIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                              KORVIX_BUILD_DIR="${PROJECT_BINARY_DIR}")
    foreach(d ${KT_DEPS})
      target_link_libraries(${exe} PRIVATE korvix_${d})
    endforeach()
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES ENVIRONMENT "KORVIX_BUILD=${PROJECT_BINARY_DIR}"
      DISCOVERY_TIMEOUT 60)
  endforeach()
  file(GLOB pys CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.py)
  foreach(src ${pys})
    get_filename_component(base ${src} NAME_WE)
    add_test(NAME ${sub}.${base} COMMAND /usr/bin/python3 ${src}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${sub}.${base} PROPERTIES
      ENVIRONMENT "KORVIX_BUILD=${PROJECT_BINARY_DIR};KORVIX_SOURCE=${PROJECT_SOURCE_DIR}")
  endforeach()
endfunction()
