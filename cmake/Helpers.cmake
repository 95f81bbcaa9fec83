# Adds each listed subdirectory that has a CMakeLists.txt.
function(decoder_add_optional)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# Adds every child folder of `parent` that has a CMakeLists.txt.
function(decoder_add_children parent)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/${parent}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# GoogleTest: the system package natively; built from its Debian sources for the
# cross build, where no prebuilt library exists.
if(DECODER_WIN32)
  if(NOT TARGET gtest)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    foreach(t gtest gtest_main)
      target_compile_options(${t} PRIVATE -w)
    endforeach()
  endif()
  add_library(decoder_gtest INTERFACE)
  target_link_libraries(decoder_gtest INTERFACE gtest_main gtest)
else()
  find_package(GTest REQUIRED)
  add_library(decoder_gtest INTERFACE)
  target_link_libraries(decoder_gtest INTERFACE GTest::gtest_main GTest::gtest)
endif()

# A test executable. Natively each GoogleTest case becomes a CTest test; under Wine
# the whole executable is one CTest test (every start of Wine costs time).
function(decoder_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} decoder_gtest)
  if(DECODER_WIN32)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "DECODER_CORPUS_DIR=${DECODER_CORPUS_DIR};DECODER_FIXTURE_DIR=${DECODER_FIXTURE_DIR}")
  else()
    include(GoogleTest)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "DECODER_CORPUS_DIR=${DECODER_CORPUS_DIR};DECODER_FIXTURE_DIR=${DECODER_FIXTURE_DIR}")
  endif()
endfunction()

# A libFuzzer target (sanitize configuration only) and its time-boxed CTest run.
#   decoder_add_fuzzer(NAME n SOURCES ... LIBS ... [SEED_COMMAND cmd args...])
# SEED_COMMAND, when given, runs first with the seed folder appended as its last
# argument and fills it with starting inputs made at test time.
set(DECODER_FUZZ_SECONDS 60 CACHE STRING "Seconds each fuzz target runs under CTest")
function(decoder_add_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS;SEED_COMMAND" ${ARGN})
  set(target fuzz_${F_NAME})
  add_executable(${target} ${F_SOURCES})
  target_link_libraries(${target} PRIVATE ${F_LIBS})
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  set(seeds ${CMAKE_BINARY_DIR}/fuzz-seeds/${F_NAME})
  set(work ${CMAKE_BINARY_DIR}/fuzz-work/${F_NAME})
  if(F_SEED_COMMAND)
    add_test(NAME ${target}_seeds COMMAND ${F_SEED_COMMAND} ${seeds})
    set_tests_properties(${target}_seeds PROPERTIES FIXTURES_SETUP ${target}_seeded
      ENVIRONMENT "DECODER_CORPUS_DIR=${DECODER_CORPUS_DIR}")
  endif()
  add_test(NAME ${target}
    COMMAND sh -c "mkdir -p '${work}' '${seeds}' && exec \"$0\" -max_total_time=${DECODER_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2560 -print_final_stats=1 '${work}' '${seeds}'"
            $<TARGET_FILE:${target}>)
  set_tests_properties(${target} PROPERTIES LABELS fuzz TIMEOUT 900)
  if(F_SEED_COMMAND)
    set_tests_properties(${target} PROPERTIES FIXTURES_REQUIRED ${target}_seeded)
  endif()
endfunction()
