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
  add_executable(${exe} ${helpers} ${CMAKE_SOURCE_DIR}/tests/fixtures/lsan_suppressions.cpp
                 ${CMAKE_SOURCE_DIR}/tests/fixtures/tsan_suppressions.cpp)
  target_link_libraries(${exe} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  # Tests read the built-in resources from the build folder's "res".
  add_dependencies(${exe} quarlo_resources)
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

# quarlo_x11_smoke(target [NAME name] [RUNS run...] [SHOTS folder]
#                  [SCREEN WxHxD] [FILTER gtest-filter] [TIMEOUT seconds]
#                  [DEPENDS target...])
# — runs tests of a test executable on a virtual X server, once for each of
# the RUNS (all three by default): compositor, a compositing manager only;
# openbox, as a user's desktop has it, the openbox window manager with the
# compositor; openbox-nocompositor, openbox without any compositor. The
# compositor run's test is NAME (by default the target's name with _x11_smoke
# in place of _tests), each other run's NAME_<run>. FILTER picks the tests
# (run_x11_smoke.sh's default: x11_smoke.*), SCREEN is the virtual screen
# (1024x768x24), TIMEOUT 120 seconds unless given. Screenshots go to
# x11_smoke/<run>/ in the build folder; with SHOTS, to x11_smoke/SHOTS/ for
# the compositor run and x11_smoke/SHOTS-<run without "openbox-">/ for the
# others. DEPENDS names what the tests start besides the executable (the
# program), built with it. Only where xvfb-run is installed; the runs share
# one lock so that no two pick the same display number.
function(quarlo_x11_smoke target)
  cmake_parse_arguments(X "" "NAME;SHOTS;SCREEN;FILTER;TIMEOUT" "RUNS;DEPENDS" ${ARGN})
  find_program(XVFB_RUN xvfb-run)
  if(NOT XVFB_RUN OR NOT TARGET ${target})
    return()
  endif()
  if(NOT X_NAME)
    string(REGEX REPLACE "_tests$" "" base ${target})
    set(X_NAME ${base}_x11_smoke)
  endif()
  if(NOT X_RUNS)
    set(X_RUNS compositor openbox openbox-nocompositor)
  endif()
  if(NOT X_SCREEN)
    set(X_SCREEN 1024x768x24)
  endif()
  if(NOT X_TIMEOUT)
    set(X_TIMEOUT 120)
  endif()
  if(X_DEPENDS)
    add_dependencies(${target} ${X_DEPENDS})
  endif()
  foreach(run ${X_RUNS})
    set(name ${X_NAME})
    set(shots ${run})
    if(X_SHOTS)
      set(shots ${X_SHOTS})
    endif()
    if(NOT run STREQUAL "compositor")
      string(REPLACE "-" "_" suffix ${run})
      set(name ${X_NAME}_${suffix})
      if(X_SHOTS)
        string(REGEX REPLACE "^openbox-" "" tail ${run})
        set(shots ${X_SHOTS}-${tail})
      endif()
    endif()
    add_test(NAME ${name}
      COMMAND ${XVFB_RUN} -a -s "-screen 0 ${X_SCREEN}"
              sh ${CMAKE_SOURCE_DIR}/platform/win/tests/run_x11_smoke.sh ${run}
                 $<TARGET_FILE:${target}> ${X_FILTER})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${X_TIMEOUT} RESOURCE_LOCK x11_display
      ENVIRONMENT QUARLO_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/x11_smoke/${shots})
  endforeach()
endfunction()
