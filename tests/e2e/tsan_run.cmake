# Runs end-to-end tests (`node --test`, in tests/e2e) against a
# ThreadSanitizer build of the program, which writes its reports into a
# folder of their own; prints them. A failed test or a report fails the run.
#   cmake -DPROGRAM=<panelora-mcp> -DREPORTS=<folder> -DTESTS=<name>,<name>... -P tsan_run.cmake
# TSAN_OPTIONS comes from the caller (the test's environment).
file(REMOVE_RECURSE "${REPORTS}")
file(MAKE_DIRECTORY "${REPORTS}")
set(ENV{PANELORA_BIN} "${PROGRAM}")
set(ENV{TSAN_OPTIONS} "$ENV{TSAN_OPTIONS}:log_path='${REPORTS}/tsan'")
string(REPLACE "," ";" names "${TESTS}")
set(files)
foreach(name IN LISTS names)
  list(APPEND files ${name}.test.mjs)
endforeach()
execute_process(COMMAND node --test ${files} RESULT_VARIABLE status)
file(GLOB reports "${REPORTS}/*")
foreach(report IN LISTS reports)
  file(READ "${report}" text)
  message("${text}")
endforeach()
if(reports)
  message(FATAL_ERROR "ThreadSanitizer reports: see above")
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "node --test ${files}: ${status}")
endif()
