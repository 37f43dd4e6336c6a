# Helpers shared by the subsystem folders.

# quarlo_library(NAME folder...) — one static library from every .cpp below the
# given folders of the current directory, tests excluded.
function(quarlo_library name)
  set(sources)
  foreach(sub ${ARGN})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.c)
    list(FILTER found EXCLUDE REGEX "/tests/")
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    # A subsystem whose code has not been written yet still gives a library
    # that others can link against.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${stub} "// no sources yet\n")
    set(sources ${stub})
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()

# quarlo_tests(folder LIBS lib... [LABELS label...]) — one test executable from
# folder/tests/*_test.cpp, each test registered with CTest.
function(quarlo_tests folder)
  cmake_parse_arguments(T "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/tests/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  string(REPLACE "/" "_" exe "${rel}_tests")
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/tests/*.cpp)
  add_executable(${exe} ${helpers} ${CMAKE_SOURCE_DIR}/tests/fixtures/lsan_suppressions.cpp)
  target_link_libraries(${exe} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${exe} PRIVATE
    QUARLO_TESTDATA_DIR="${QUARLO_TESTDATA_DIR}"
    QUARLO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QUARLO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(props TIMEOUT 300)
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
endfunction()
