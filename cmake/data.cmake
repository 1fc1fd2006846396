# The program's data files are kept in UTF-8 under data/ and installed in code page 860
# into build/data/; the opening picture also becomes a generated source of the app library.
add_executable(vorl_cp860_convert ${CMAKE_SOURCE_DIR}/tools/cp860_convert.cpp ${CMAKE_SOURCE_DIR}/src/platform/console/cp860.cpp)
target_include_directories(vorl_cp860_convert PRIVATE ${CMAKE_SOURCE_DIR}/src)

set(VORL_DATA_DIR ${CMAKE_BINARY_DIR}/data)
file(MAKE_DIRECTORY ${VORL_DATA_DIR} ${CMAKE_BINARY_DIR}/generated)
set(vorl_data_outputs "")
foreach(name vl.hlp vorli.doc)
  add_custom_command(
    OUTPUT ${VORL_DATA_DIR}/${name}
    COMMAND vorl_cp860_convert text ${CMAKE_SOURCE_DIR}/data/${name} ${VORL_DATA_DIR}/${name}
    DEPENDS vorl_cp860_convert ${CMAKE_SOURCE_DIR}/data/${name}
    COMMENT "Installing ${name} in code page 860")
  list(APPEND vorl_data_outputs ${VORL_DATA_DIR}/${name})
endforeach()

set(vorl_picture_cpp ${CMAKE_BINARY_DIR}/generated/opening_picture_data.cpp)
add_custom_command(
  OUTPUT ${VORL_DATA_DIR}/opening.bin ${vorl_picture_cpp}
  COMMAND vorl_cp860_convert picture ${CMAKE_SOURCE_DIR}/data/opening_text.txt
          ${CMAKE_SOURCE_DIR}/data/opening_attr.txt ${VORL_DATA_DIR}/opening.bin ${vorl_picture_cpp}
  DEPENDS vorl_cp860_convert ${CMAKE_SOURCE_DIR}/data/opening_text.txt ${CMAKE_SOURCE_DIR}/data/opening_attr.txt
  COMMENT "Building the opening picture")
list(APPEND vorl_data_outputs ${VORL_DATA_DIR}/opening.bin)

add_custom_target(vorl_data ALL DEPENDS ${vorl_data_outputs})
target_sources(vorl_app PRIVATE ${vorl_picture_cpp})
add_dependencies(vorl_app vorl_data)
