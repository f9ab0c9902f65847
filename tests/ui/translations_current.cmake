# Fails when a translation file lags behind the sources: a text of the window or of the
# runs that lupdate finds but the file lacks (or still has), or a text without its
# translation. Mend it with `cmake --build --preset dev --target tavrin_lupdate` and
# translate what is new.
foreach(var LUPDATE LUPDATE_ARGS WORK_DIR TS_FILES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
foreach(ts ${TS_FILES})
  get_filename_component(name ${ts} NAME)
  set(copy ${WORK_DIR}/${name})
  file(COPY_FILE ${ts} ${copy})
  execute_process(COMMAND ${LUPDATE} ${LUPDATE_ARGS} -ts ${copy}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "lupdate failed on ${name}: ${output}")
  endif()
  file(READ ${ts} kept)
  file(READ ${copy} current)
  if(NOT kept STREQUAL current)
    message(FATAL_ERROR "${name} does not match the texts of the sources; run the target "
                        "tavrin_lupdate and translate what it adds")
  endif()
  string(FIND "${kept}" "type=\"unfinished\"" unfinished)
  string(FIND "${kept}" "<translation></translation>" empty)
  if(NOT unfinished EQUAL -1 OR NOT empty EQUAL -1)
    message(FATAL_ERROR "${name} has texts without a translation")
  endif()
endforeach()
message(STATUS "translations match the sources")
