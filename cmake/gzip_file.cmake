# cmake -DGZIP=... -DIN=... -DOUT=... -P gzip_file.cmake: compresses IN into OUT without a
# name or a time stamp in the header, so that the same input gives the same bytes.
get_filename_component(dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
execute_process(COMMAND "${GZIP}" -9nc "${IN}" OUTPUT_FILE "${OUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "gzip failed on ${IN}")
endif()
