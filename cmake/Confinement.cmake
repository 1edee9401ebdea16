# Tests keep to folders they made. The test presets give every test HOME and the XDG folders
# in an empty folder of the build's (KESTROVA_OUTSIDE); the fixture below empties it before the
# first test and fails after the last if anything was written there.

# The fixture's two tests, once per build tree.
function(kestrova_confinement_fixture)
  get_property(defined GLOBAL PROPERTY KESTROVA_CONFINEMENT_DEFINED)
  if(defined)
    return()
  endif()
  set_property(GLOBAL PROPERTY KESTROVA_CONFINEMENT_DEFINED ON)
  set(script ${PROJECT_SOURCE_DIR}/tests/tools/confinement.sh)
  add_test(NAME Confinement.Begin COMMAND sh ${script} begin)
  add_test(NAME Confinement.NothingWrittenOutsideTheTestsOwnFolders COMMAND sh ${script} check)
  set_tests_properties(Confinement.Begin PROPERTIES FIXTURES_SETUP confinement SKIP_RETURN_CODE 77)
  set_tests_properties(Confinement.NothingWrittenOutsideTheTestsOwnFolders PROPERTIES
    FIXTURES_CLEANUP confinement SKIP_RETURN_CODE 77)
endfunction()

# Every test added so far in the calling folder runs inside the fixture (tests that
# gtest_discover_tests finds are given it there, through its PROPERTIES).
function(kestrova_confine_tests)
  kestrova_confinement_fixture()
  get_property(tests DIRECTORY PROPERTY TESTS)
  list(FILTER tests EXCLUDE REGEX "^Confinement\\.")
  if(tests)
    set_property(TEST ${tests} APPEND PROPERTY FIXTURES_REQUIRED confinement)
  endif()
endfunction()
