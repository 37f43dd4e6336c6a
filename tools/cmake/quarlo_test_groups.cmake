# Run by CTest before the tests (see quarlo_tests in quarlo.cmake): lists the
# tests of one folder of a test executable and writes, to OUT, the CTest
# tests that run them: the folder's quick suites together in one process,
# each other suite in a process of its own.
#
# A process of a sanitizer test executable costs 0.3-1 s of CPU to start and
# end, more than most tests take; one per test made starting processes the
# larger part of `make test`, and one per suite still a tenth of it. A suite
# runs on its own when COSTS (the test times of a past run,
# tools/test-costs.txt) gives it 4 s or more, and so does the program's own
# suite of a folder; the others are the folder's quick suites. A table
# (value-parameterised tests, whose names hold a '/') is cut by rows: a row
# of 4 s or more runs on its own, as does every row of a program's table,
# since the tables are where the heavy cases are (every test book) and
# running them side by side keeps the run short; the table's other rows join
# the quick suites.
#
# Input: EXE (the test executable), FOLDER (its folder, relative to the source
# tree), LABELS, TIMEOUT (seconds for one test), WORKDIR (where the tests
# run), COSTS, OUT; or EXE, WORKDIR and LIST_ONLY.
#
# Names: "<folder>:quick" for the quick suites (one quick suite alone keeps
# its own name), "<folder>:<suite>" for a suite on its own,
# "<folder>:<suite>.<test>" for a row, so that a suite whose tests lie in two
# folders is two tests.

# The executable is asked once for all its tests, with the file of each
# (its folders are many; each start costs as much as a small suite): the
# answer is kept beside it as "<directory> <suite>.<test>" lines until it
# is built again. The build asks it as soon as it is linked (LIST_ONLY set:
# only the list is written), so that the executables are asked side by side
# while others still link, not one after another when CTest starts; an
# executable the build could not ask is asked here again.
set(list_file "${EXE}.tests")
if(NOT EXISTS "${list_file}" OR NOT "${list_file}" IS_NEWER_THAN "${EXE}")
  set(json "${list_file}.json")
  execute_process(
    COMMAND "${EXE}" --gtest_list_tests "--gtest_output=json:${json}"
    WORKING_DIRECTORY "${WORKDIR}"
    OUTPUT_QUIET
    ERROR_VARIABLE errors
    RESULT_VARIABLE result
    TIMEOUT 120)
  if(NOT result EQUAL 0 OR NOT EXISTS "${json}")
    if(LIST_ONLY)
      file(REMOVE "${json}")
      message(STATUS "${EXE} could not list its tests (${result}); CTest asks it again")
      return()
    endif()
    # The executable cannot list its tests: in their place one test that
    # fails saying so, beside the warning that says why. Without the list
    # kept, the next run asks again.
    string(REPLACE "\n" " " errors "${errors}")
    file(WRITE "${OUT}"
      "add_test([==[${FOLDER}:listing]==] sh -c [==[echo \"$0 could not list its tests\"; exit 1]==] [==[${EXE}]==])\n"
      "set_tests_properties([==[${FOLDER}:listing]==] PROPERTIES LABELS [==[${LABELS}]==])\n")
    message(WARNING "${EXE} could not list its tests (${result}): ${errors}")
    return()
  endif()
  file(READ "${json}" text)
  file(REMOVE "${json}")
  set(lines "")
  string(JSON suite_count LENGTH "${text}" testsuites)
  math(EXPR last_suite "${suite_count} - 1")
  foreach(i RANGE ${last_suite})
    string(JSON suite GET "${text}" testsuites ${i})
    string(JSON suite_name GET "${suite}" name)
    string(JSON test_count LENGTH "${suite}" testsuite)
    math(EXPR last_test "${test_count} - 1")
    foreach(j RANGE ${last_test})
      string(JSON test GET "${suite}" testsuite ${j})
      string(JSON test_name GET "${test}" name)
      string(JSON file GET "${test}" file)
      get_filename_component(dir "${file}" DIRECTORY)
      string(APPEND lines "/${dir} ${suite_name}.${test_name}\n")
    endforeach()
  endforeach()
  file(WRITE "${list_file}" "${lines}")
endif()
if(LIST_ONLY)
  return()
endif()

# The folder's tests lie directly in <folder>/tests/, in the order listed.
file(STRINGS "${list_file}" lines)
set(suites)
foreach(line IN LISTS lines)
  string(FIND "${line}" " " space)
  string(SUBSTRING "${line}" 0 ${space} dir)
  math(EXPR from "${space} + 1")
  string(SUBSTRING "${line}" ${from} -1 test)
  if(NOT dir MATCHES "/${FOLDER}/tests$")
    continue()
  endif()
  string(REGEX REPLACE "\\..*" "" suite "${test}")
  list(FIND suites "${suite}" known)
  if(known EQUAL -1)
    list(APPEND suites "${suite}")
    set(tests_of_${suite})
  endif()
  list(APPEND tests_of_${suite} "${test}")
endforeach()

# The suites of this folder that took 4 s or more in the past run.
set(long_suites)
if(EXISTS "${COSTS}")
  file(STRINGS "${COSTS}" cost_lines)
  foreach(line IN LISTS cost_lines)
    if(line MATCHES "^([^ ]+) [0-9]+ ([0-9]+)")
      set(name "${CMAKE_MATCH_1}")
      set(whole "${CMAKE_MATCH_2}")
      string(FIND "${name}" "${FOLDER}:" at)
      if(at EQUAL 0 AND whole GREATER_EQUAL 4)
        list(APPEND long_suites "${name}")
      endif()
    endif()
  endforeach()
endif()

set(script "")
# The program's own tests ("<name>_program" suites) run the whole program,
# its workers and often a server beside it: CTest counts each as two of its
# jobs, so that a run never has so many at once that their pages outlast the
# program's load limits.
# Such a test also takes twice a test's time: on a machine running two other
# builds beside it, one took four fifths of a single test's five minutes.
macro(add_group_ name filter count suite)
  set(processors 1)
  set(per_test ${TIMEOUT})
  if("${suite}" MATCHES "(^|[/_])program$")
    set(processors 2)
    math(EXPR per_test "${TIMEOUT} * 2")
  endif()
  math(EXPR seconds "${per_test} * ${count}")
  # A hang is still caught within a quarter of an hour.
  if(seconds GREATER 900 AND TIMEOUT LESS 900)
    set(seconds 900)
  elseif(seconds GREATER TIMEOUT AND TIMEOUT GREATER_EQUAL 900)
    set(seconds ${TIMEOUT})
  endif()
  string(APPEND script
    "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==]"
    " LABELS [==[${LABELS}]==] TIMEOUT ${seconds} PROCESSORS ${processors}"
    " SKIP_RETURN_CODE 77)\n")
endmacro()

# (The variables are reset: CTest includes this file once per folder in the
# same scope.)
set(quick_suites)
set(quick_tests)
foreach(suite IN LISTS suites)
  set(tests ${tests_of_${suite}})
  list(LENGTH tests count)
  if(count EQUAL 0)
    continue()
  endif()
  set(rows ${tests})
  list(FILTER rows INCLUDE REGEX "^[^.]*\\.[^/]*/")
  if(rows)
    set(quick_rows)
    foreach(test IN LISTS tests)
      list(FIND long_suites "${FOLDER}:${test}" long)
      if(long EQUAL -1 AND NOT "${suite}" MATCHES "(^|[/_])program$")
        list(APPEND quick_rows "${test}")
      else()
        add_group_("${FOLDER}:${test}" "${test}" 1 "${suite}")
      endif()
    endforeach()
    if(quick_rows)
      list(APPEND quick_suites "${suite}")
      list(APPEND quick_tests ${quick_rows})
    endif()
    continue()
  endif()
  list(FIND long_suites "${FOLDER}:${suite}" long)
  if(long EQUAL -1 AND NOT "${suite}" MATCHES "(^|[/_])program$")
    list(APPEND quick_suites "${suite}")
    list(APPEND quick_tests ${tests})
    continue()
  endif()
  list(JOIN tests ":" filter)
  add_group_("${FOLDER}:${suite}" "${filter}" ${count} "${suite}")
endforeach()

list(LENGTH quick_suites quick_count)
if(quick_count GREATER 0)
  set(name "${FOLDER}:quick")
  if(quick_count EQUAL 1)
    set(name "${FOLDER}:${quick_suites}")
  endif()
  list(LENGTH quick_tests count)
  list(JOIN quick_tests ":" filter)
  add_group_("${name}" "${filter}" ${count} "${quick_suites}")
endif()
file(WRITE "${OUT}" "${script}")
