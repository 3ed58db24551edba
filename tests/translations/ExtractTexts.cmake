# Collects the interface texts of the sources into a fresh catalogue, which the translation test compares
# with the committed one. Run as: cmake -DLUPDATE=... -DLIST=... -DOUT=... -P ExtractTexts.cmake
file(REMOVE ${OUT})
execute_process(COMMAND ${LUPDATE} -silent -no-obsolete -locations none @${LIST} -ts ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT EXISTS ${OUT})
  message(FATAL_ERROR "lupdate failed (${status})")
endif()
