# cmake -DCLI=ombrel-cli -DREQUEST=--man-page|--completion-data -DOUTPUT=FILE
#       [-DTEMPLATE=FILE] -P Generate.cmake
# Asks ombrel-cli for what it makes from its parser and writes it to OUTPUT;
# with TEMPLATE, into the template where @COMPLETION_DATA@ stands.
execute_process(COMMAND ${CLI} ${REQUEST} OUTPUT_VARIABLE text RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${CLI} ${REQUEST} failed: ${status}")
endif()
if(TEMPLATE)
  file(READ ${TEMPLATE} template)
  string(REPLACE "@COMPLETION_DATA@" "${text}" text "${template}")
endif()
file(WRITE ${OUTPUT} "${text}")
