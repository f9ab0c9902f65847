# cmake -DFILE=F -DTEXT=T -P documented_value.cmake: fails unless F holds T, so that a
# number the docs quote from the build (the stop budget) changes with the build setting.
file(READ "${FILE}" content)
string(REGEX REPLACE "[ \n]+" " " content "${content}")
string(FIND "${content}" "${TEXT}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${FILE} does not say \"${TEXT}\"")
endif()
