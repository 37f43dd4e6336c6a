# Helpers shared by the subsystem folders.

set(QUARLO_TEST_GROUPS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/quarlo_test_groups.cmake)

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

# quarlo_pictures_beside(target...) — the picture helper quarlo-pictures,
# built with each target and linked beside it (in the folder of the
# targets' CMakeLists.txt, where their executables go): the program and
# everything that runs its pages (tests, benchmarks) finds the helper beside
# its own executable, wherever the build tree is. One link a folder, made
# once however many of its targets link at the same time.
function(quarlo_pictures_beside)
  string(MAKE_C_IDENTIFIER "quarlo_pictures_in_${CMAKE_CURRENT_BINARY_DIR}" beside)
  if(NOT TARGET ${beside})
    # A relative link: the build folder may move.
    get_target_property(helper_dir quarlo-pictures RUNTIME_OUTPUT_DIRECTORY)
    file(RELATIVE_PATH helper ${CMAKE_CURRENT_BINARY_DIR} ${helper_dir}/quarlo-pictures)
    add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/quarlo-pictures
      COMMAND ${CMAKE_COMMAND} -E create_symlink ${helper} ${CMAKE_CURRENT_BINARY_DIR}/quarlo-pictures
      DEPENDS quarlo-pictures
      VERBATIM)
    add_custom_target(${beside} DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/quarlo-pictures)
  endif()
  foreach(target ${ARGN})
    add_dependencies(${target} ${beside})
  endforeach()
endfunction()

# quarlo_tests(folder LIBS lib... [LABELS label...] [TIMEOUT seconds]) — the tests of
# folder/tests/*_test.cpp (with the other sources there), in the test
# executable of the folder's subsystem: <subsystem>_tests, one for all the
# subsystem's folders, made by its first call. Linking one executable per
# folder cost more than the tests take to run.
#
# CTest lists the folder's tests on their own (the executable's main picks
# them by the filter "@<folder>", tests/fixtures/test_main.cpp): one CTest
# test for the folder's quick suites ("core/text:quick"), one for each long
# suite ("core/log:log_file") and one for each long row of a table
# ("layout/web:books/page_breaks.NoBreakOfTheTestBooksCutsALine/moby_dick_1_of_3"),
# as quarlo_test_groups.cmake says, and labels them with the folder,
# relative to the source tree ("core/log", "shell" for shell/tests/), and
# the LABELS given: `ctest -L core/log`, `ctest -L threaded`. Each test of
# a suite may take TIMEOUT seconds (300 unless given); a suite whose tests
# were all skipped counts as skipped.
function(quarlo_tests folder)
  cmake_parse_arguments(T "" "TIMEOUT" "LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/tests/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  cmake_path(SET path NORMALIZE ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE rel)
  string(REGEX REPLACE "/$" "" rel "${rel}")
  string(REGEX REPLACE "/.*" "" subsystem "${rel}")
  set(exe ${subsystem}_tests)
  if(NOT TARGET ${exe})
    add_executable(${exe})
    target_link_libraries(${exe} PRIVATE quarlo_test_support)
    # Pages and pictures are drawn through the picture helper.
    quarlo_pictures_beside(${exe})
    # Tests read the built-in resources from the build folder's "res".
    add_dependencies(${exe} quarlo_resources)
    # Its list of tests, asked as soon as it is linked (see
    # quarlo_test_groups.cmake).
    add_custom_command(TARGET ${exe} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${exe}> -DWORKDIR=${CMAKE_CURRENT_BINARY_DIR}
              -DLIST_ONLY=1 -P ${QUARLO_TEST_GROUPS_SCRIPT}
      VERBATIM)
  endif()
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/tests/*.cpp)
  target_sources(${exe} PRIVATE ${helpers})
  target_link_libraries(${exe} PRIVATE ${T_LIBS})
  # The CTest tests are written when CTest starts (the executable may be
  # newer than the last configure): quarlo_test_groups.cmake writes one per
  # suite or group of suites of the folder.
  string(REPLACE "/" "_" list "${rel}_tests")
  set(labels ${rel} ${T_LABELS})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${list}.cmake)
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${list}_include.cmake CONTENT "\
if(EXISTS \"$<TARGET_FILE:${exe}>\")
  if(NOT EXISTS \"${out}\" OR NOT EXISTS \"$<TARGET_FILE:${exe}>.tests\"
     OR NOT \"${out}\" IS_NEWER_THAN \"$<TARGET_FILE:${exe}>\"
     OR NOT \"${out}\" IS_NEWER_THAN \"${QUARLO_TEST_GROUPS_SCRIPT}\"
     OR NOT \"${out}\" IS_NEWER_THAN \"${CMAKE_SOURCE_DIR}/tools/test-costs.txt\"
     OR NOT \"${out}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")
    set(EXE \"$<TARGET_FILE:${exe}>\")
    set(FOLDER \"${rel}\")
    set(LABELS \"${labels}\")
    set(TIMEOUT ${T_TIMEOUT})
    set(WORKDIR \"${CMAKE_CURRENT_BINARY_DIR}\")
    set(COSTS \"${CMAKE_SOURCE_DIR}/tools/test-costs.txt\")
    set(OUT \"${out}\")
    include(\"${QUARLO_TEST_GROUPS_SCRIPT}\")
  endif()
  include(\"${out}\")
else()
  add_test(${exe}_NOT_BUILT ${exe}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
               ${CMAKE_CURRENT_BINARY_DIR}/${list}_include.cmake)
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
# (1024x768x24), TIMEOUT 300 seconds unless given (a test waits up to two
# minutes for the program's window, and a loaded machine takes that).
# Screenshots go to x11_smoke/<run>/ in the build folder; with SHOTS, to
# x11_smoke/SHOTS/ for the compositor run and x11_smoke/SHOTS-<run without
# "openbox-">/ for the others. DEPENDS names what the tests start besides
# the executable (the program), built with it. Only where Xvfb is installed;
# each run starts its own server, so runs go side by side.
function(quarlo_x11_smoke target)
  cmake_parse_arguments(X "" "NAME;SHOTS;SCREEN;FILTER;TIMEOUT" "RUNS;DEPENDS" ${ARGN})
  find_program(XVFB Xvfb)
  if(NOT XVFB OR NOT TARGET ${target})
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
    set(X_TIMEOUT 300)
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
      COMMAND sh ${CMAKE_SOURCE_DIR}/platform/win/tests/run_x11_smoke.sh ${X_SCREEN} ${run}
                 $<TARGET_FILE:${target}> ${X_FILTER})
    # An X server, a window manager and the tests' program: two of CTest's
    # jobs.
    set_tests_properties(${name} PROPERTIES TIMEOUT ${X_TIMEOUT} SKIP_RETURN_CODE 77 PROCESSORS 2
      ENVIRONMENT QUARLO_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/x11_smoke/${shots})
  endforeach()
endfunction()
