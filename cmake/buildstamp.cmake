# The build trailer: after every link of korvan42, 22 printable bytes are appended to the program
# file: "####", the build year and day of the year ("2026.346"), and the build date ("12.12.2026").
# The program-information dialog shows the middle as its build stamp. The date honours
# SOURCE_DATE_EPOCH for reproducible builds.
if(CMAKE_SCRIPT_MODE_FILE)
  string(TIMESTAMP stamp_year "%Y")
  string(TIMESTAMP stamp_day "%j")
  string(TIMESTAMP stamp_date "%d.%m.%Y")
  file(APPEND "${KORVAN_STAMP_FILE}" "####${stamp_year}.${stamp_day}${stamp_date}")
else()
  add_custom_command(TARGET korvan42 POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DKORVAN_STAMP_FILE=$<TARGET_FILE:korvan42> -P ${PROJECT_SOURCE_DIR}/cmake/buildstamp.cmake
    COMMENT "Appending the build trailer to korvan42"
    VERBATIM)
endif()
