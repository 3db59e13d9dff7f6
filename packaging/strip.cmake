# CPack runs this after installing into its staging folder: the programs are stripped as
# dh_strip strips them, debugging symbols and the compilers' .comment and .note sections gone.
file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/*")
if(NOT programs)
    message(FATAL_ERROR "strip.cmake: no programs in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(program IN LISTS programs)
    execute_process(
        COMMAND "${CPACK_TARVOLIN_STRIP}" --remove-section=.comment --remove-section=.note
                "${program}"
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "strip.cmake: could not strip ${program}")
    endif()
endforeach()
