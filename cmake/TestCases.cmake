# Registers the cases of a test program as tests of their own, each with
# CTest's time limit of its own and its output shown when it fails: run by
# CTest as it starts (a test include file that tests/CMakeLists.txt writes for
# each lumitra_add_test_cases call), since a program's cases are known only
# once it is built. The program is asked for its cases (--gtest_list_tests)
# when it is newer than the list kept from the last time, or the filter is no
# longer the one that list was made with (the list's first line): a filter
# changed in tests/CMakeLists.txt takes effect at the next configure, not at
# the program's next build.
#
# With a screen, each case runs alone on an X server of its own (xvfb-run),
# one server at a time (the lock "xvfb"), the display tests first (their
# cost). Without one, they run one at a time too (a lock of the program's
# name: they share its home and temporary folders, as in one process), the
# first to start beside the display tests (a long program's cases left to the
# end would run on after everything else). Not built in this tree, the
# program stands as one test of its name, which fails as any test whose
# program is missing; a program whose cases cannot be listed stands as one
# test that shows why and fails.
#
# In: name, program, screen (WxH, or empty), filter (GoogleTest's), labels,
# environment, list_file, cmake (the cmake command).

if(screen)
  set(server xvfb-run -a -s "-screen 0 ${screen}x24")
  set(scheduling RESOURCE_LOCK xvfb COST 1000)
else()
  set(server "")
  set(scheduling RESOURCE_LOCK "${name}" COST 500)
endif()
function(set_case_properties test) # further properties...
  set_tests_properties("${test}" PROPERTIES LABELS "${labels}" ENVIRONMENT "${environment}" ${scheduling} ${ARGN})
endfunction()

if(NOT EXISTS "${program}")
  add_test("${name}" ${server} "${program}" "--gtest_filter=${filter}")
  set_case_properties("${name}")
  return()
endif()

set(list_heading "# --gtest_filter=${filter}")
set(listed_with "")
if(EXISTS "${list_file}")
  file(STRINGS "${list_file}" listed_with LIMIT_COUNT 1)
endif()
if(NOT listed_with STREQUAL list_heading OR "${program}" IS_NEWER_THAN "${list_file}")
  file(REMOVE "${list_file}")
  execute_process(COMMAND "${cmake}" -E env ${environment} "${program}" --gtest_list_tests "--gtest_filter=${filter}"
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 300)
  if(NOT result EQUAL 0)
    message(WARNING "${name}: the cases of ${program} could not be listed (${result}):\n${listing}${errors}")
    add_test("${name}" "${cmake}" -E env ${environment} "${program}" --gtest_list_tests "--gtest_filter=${filter}")
    # Fails whatever the listing shows now: it failed as CTest started.
    set_case_properties("${name}" FAIL_REGULAR_EXPRESSION ".")
    return()
  endif()
  # Lines "Suite." (a typed suite's with "  # TypeParam = ..."), then its
  # cases "  Name" (a parameterised case's with "  # GetParam() = ...",
  # whose text may hold anything a list would split on).
  string(REGEX REPLACE "[][;\\]" "_" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(cases "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ]+)\\.( +#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([^ ]+)" AND DEFINED suite)
      string(APPEND cases "${suite}.${CMAKE_MATCH_1}\n")
    endif()
  endforeach()
  file(WRITE "${list_file}" "${list_heading}\n${cases}")
endif()

file(STRINGS "${list_file}" cases)
list(POP_FRONT cases)
if(NOT cases)
  # A filter that no case matches any more (a case renamed) is a failure, not
  # a set of no tests.
  add_test("${name}" "${cmake}" -E echo "no case of ${program} matches ${filter}")
  set_case_properties("${name}" WILL_FAIL TRUE)
  return()
endif()
foreach(case IN LISTS cases)
  add_test("${name}/${case}" ${server} "${program}" "--gtest_filter=${case}")
  set_case_properties("${name}/${case}")
endforeach()
