# SCANTABLE.JPG, the sheet of scan codes the program prints from its start folder: the digits 0 to 9
# and Enter as Code 128 barcodes made by zint, laid out on one sheet by a small Qt tool.
find_program(ZINT_PROGRAM zint REQUIRED)

add_executable(korvan_scantable_sheet app/scantablesheet.cpp)
target_link_libraries(korvan_scantable_sheet PRIVATE Qt6::Gui korvan_text_rules)
target_compile_options(korvan_scantable_sheet PRIVATE ${KORVAN_WARNINGS})

set(scantable_dir "${CMAKE_BINARY_DIR}/scantable")
set(scantable_pngs)
set(scantable_args)
foreach(code 0 1 2 3 4 5 6 7 8 9 Enter)
  set(png "${scantable_dir}/code-${code}.png")
  if(code STREQUAL "Enter")
    set(data "\\r")   # carriage return: the scanner sends Enter
    set(esc --esc)
  else()
    set(data "${code}")
    set(esc)
  endif()
  # X dimension 4 pixels (0.4 mm printed), 60 modules high, a quiet zone of 10 modules.
  add_custom_command(OUTPUT "${png}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${scantable_dir}"
    COMMAND "${ZINT_PROGRAM}" --barcode=20 ${esc} --scale=2 --height=60 --whitesp=10 --notext
            "--output=${png}" "--data=${data}"
    VERBATIM)
  list(APPEND scantable_pngs "${png}")
  list(APPEND scantable_args "${png}" "${code}")
endforeach()

add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/SCANTABLE.JPG"
  COMMAND "${CMAKE_COMMAND}" -E env QT_QPA_PLATFORM=offscreen
          $<TARGET_FILE:korvan_scantable_sheet> "${CMAKE_BINARY_DIR}/SCANTABLE.JPG" ${scantable_args}
  DEPENDS korvan_scantable_sheet ${scantable_pngs}
  VERBATIM)
add_custom_target(scantable ALL DEPENDS "${CMAKE_BINARY_DIR}/SCANTABLE.JPG")
