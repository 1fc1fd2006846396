# After linking, vorlink gets its self-check value stamped into the file.
add_executable(vorl_selfcheck_stamp ${CMAKE_SOURCE_DIR}/tools/selfcheck_stamp.cpp)
target_link_libraries(vorl_selfcheck_stamp PRIVATE vorlcore)
if(TARGET vorlink)
  add_dependencies(vorlink vorl_selfcheck_stamp)
  add_custom_command(TARGET vorlink POST_BUILD
    COMMAND vorl_selfcheck_stamp $<TARGET_FILE:vorlink>
    COMMENT "Stamping the self-check value into vorlink")
endif()
