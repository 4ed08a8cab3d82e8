# The Windows programs as they ship: each exe without its debug
# information, which stays beside it in a .debug file (a debugger finds it
# through the exe's debug link), and the zip a Windows user downloads:
# kyvaprog-VERSION-win64.zip with both programs, the licence (LICENSE, the
# MIT text), the copyright terms and a short readme, its texts with CR LF.
#   kyva_windows_package(TARGET...)
function(kyva_windows_package)
  set(_files)
  foreach(_target ${ARGN})
    if(CMAKE_OBJCOPY)
      add_custom_command(TARGET ${_target} POST_BUILD
        COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${_target}>
                $<TARGET_FILE:${_target}>.debug
        COMMAND ${CMAKE_OBJCOPY} --strip-debug --strip-unneeded
                --add-gnu-debuglink=$<TARGET_FILE:${_target}>.debug $<TARGET_FILE:${_target}>
        WORKING_DIRECTORY $<TARGET_FILE_DIR:${_target}>
        COMMENT "Keeping the debug information of ${_target} in a file of its own")
    endif()
    list(APPEND _files $<TARGET_FILE_NAME:${_target}>)
  endforeach()

  set(_stage ${CMAKE_CURRENT_BINARY_DIR}/win64-package)
  set(_zip ${CMAKE_BINARY_DIR}/kyvaprog-${PROJECT_VERSION}-win64.zip)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt ${_stage}/README.txt @ONLY
                 NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/debian/copyright ${_stage}/COPYRIGHT.txt COPYONLY)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${_stage}/LICENSE @ONLY NEWLINE_STYLE CRLF)
  set(_copies)
  foreach(_target ${ARGN})
    list(APPEND _copies COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${_target}> ${_stage}/)
  endforeach()
  add_custom_command(OUTPUT ${_zip}
    ${_copies}
    COMMAND ${CMAKE_COMMAND} -E tar cf ${_zip} --format=zip -- ${_files} README.txt LICENSE COPYRIGHT.txt
    WORKING_DIRECTORY ${_stage}
    DEPENDS ${ARGN} ${_stage}/README.txt ${_stage}/LICENSE ${_stage}/COPYRIGHT.txt
    COMMENT "Packing kyvaprog-${PROJECT_VERSION}-win64.zip")
  add_custom_target(windows_zip ALL DEPENDS ${_zip})
endfunction()
