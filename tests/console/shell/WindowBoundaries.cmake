# Fails when the console's windows reach past the shell: a source outside console/main and console/shell that
# includes the main window's header, or a console source that looks up another object by its object name.
# Run as: cmake -DSOURCE_DIR=<the source tree> -P WindowBoundaries.cmake
# The tests are not scanned: they drive the real main window by its parts, as an operator would.
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(folders app base bench cli client console fleet history intake roster sim)
set(sources)
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE found ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h)
  list(APPEND sources ${found})
endforeach()

set(faults)
foreach(source IN LISTS sources)
  file(RELATIVE_PATH relative ${SOURCE_DIR} ${source})
  file(STRINGS ${source} lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*/)?TfrmFaceOpenDemo\\.h[\">]"
       AND NOT relative MATCHES "^console/(main|shell)/")
      list(APPEND faults "${relative}:${number}: includes the main window's header")
    endif()
    if(relative MATCHES "^console/" AND line MATCHES "findChildr?e?n?<[^>]*>\\([ \t]*(QStringLiteral\\(|QLatin1String\\(|u?\")")
      list(APPEND faults "${relative}:${number}: finds an object by its name")
    endif()
  endforeach()
endforeach()

list(LENGTH sources count)
if(count EQUAL 0)
  message(FATAL_ERROR "no sources found under ${SOURCE_DIR}")
endif()
if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "${count} sources keep to the shell's boundaries")
