# korvix_library(<name> DEPS <libs...> [LIBS <system libs...>])
# Builds the static library korvix_<name> from every .cpp below the calling
# directory (subdirectories included).
function(korvix_library name)
  cmake_parse_arguments(KL "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(korvix_${name} STATIC ${srcs})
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
