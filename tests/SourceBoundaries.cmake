# Fails when a source reaches across the rooms of the source tree:
# - a folder includes one above it: app → console → history → roster → fleet → intake → client → base, with cli
#   (which may use everything below console) and sim (which may use client and base) beside; nothing includes app,
#   cli, sim, bench or tests, only the tests and benchmarks include sim;
# - a folder other than console and app includes a Qt Widgets header or links Qt Widgets;
# - a source outside a library includes one of its private headers (miravel_private_headers); the library's own
#   tests, under tests/<folder>/, may;
# - a source outside console/main and console/shell includes the main window's header, or a console source looks
#   up another object by its object name (the windows meet through ConsoleHost, not by names);
# - a window family or the shared widgets (console/{main,events,fleet,roster,history,widgets}) include the shell
#   (console/shell), which includes them;
# - a source outside client, console/main and the tests names the client's rltMsg (".rltMsg", "->rltMsg",
#   "::rltMsg"): everyone else reads the parts of the call's outcome. The text "rltMsg" as a field or column name
#   and the outcome's rltMsgText() are fine.
# Run as: cmake -DSOURCE_DIR=<the source tree> -DPRIVATE_HEADERS=<a,b,...> -DWIDGETS_HEADERS=<QtWidgets folder>
#         -P SourceBoundaries.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR OR NOT WIDGETS_HEADERS)
  message(FATAL_ERROR "SOURCE_DIR and WIDGETS_HEADERS must be set")
endif()
string(REPLACE "," ";" private_headers "${PRIVATE_HEADERS}")

# The rank of each layered folder; a source may include its own rank and below.
set(layers base client intake fleet roster history console app)
# Which folders each folder beside the layers may include.
set(allowed_cli base client intake fleet roster history cli)
set(allowed_sim base client sim)
set(allowed_bench base client intake fleet roster history sim bench)
set(widget_folders console app tests)

file(GLOB widget_headers RELATIVE ${WIDGETS_HEADERS} ${WIDGETS_HEADERS}/Q*)
if(NOT widget_headers)
  message(FATAL_ERROR "no Qt Widgets headers in ${WIDGETS_HEADERS}")
endif()

set(folders app base bench cli client console fleet history intake roster sim tests)
set(sources)
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE found ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h)
  list(APPEND sources ${found})
endforeach()

set(faults)
foreach(folder IN LISTS folders)
  if(NOT folder IN_LIST widget_folders AND EXISTS ${SOURCE_DIR}/${folder}/CMakeLists.txt)
    file(STRINGS ${SOURCE_DIR}/${folder}/CMakeLists.txt lines REGEX "Qt6?::Widgets")
    if(lines)
      list(APPEND faults "${folder}/CMakeLists.txt: links Qt Widgets")
    endif()
  endif()
endforeach()

foreach(source IN LISTS sources)
  file(RELATIVE_PATH relative ${SOURCE_DIR} ${source})
  string(REGEX MATCH "^[^/]+" room "${relative}")
  set(own_tests "")
  if(room STREQUAL "tests")
    string(REGEX MATCH "^tests/[^/]+" own_tests "${relative}")
    string(REPLACE "tests/" "" own_tests "${own_tests}")
  endif()
  list(FIND layers ${room} rank)
  file(STRINGS ${source} lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(room STREQUAL "console" AND line MATCHES "findChildr?e?n?<[^>]*>\\([ \t]*(QStringLiteral\\(|QLatin1String\\(|u?\")")
      list(APPEND faults "${relative}:${number}: finds an object by its name")
    endif()
    if(NOT relative MATCHES "^(client|console/main|tests)/" AND line MATCHES "(\\.|->|::)rltMsg([^A-Za-z0-9_]|$)")
      list(APPEND faults "${relative}:${number}: names the client's rltMsg (read the call's outcome)")
    endif()
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]+)[\">]")
      continue()
    endif()
    set(quote "${CMAKE_MATCH_1}")
    set(header "${CMAKE_MATCH_2}")
    set(where "${relative}:${number}")

    if(quote STREQUAL "<")
      string(REGEX REPLACE "^QtWidgets/" "" name "${header}")
      if(NOT room IN_LIST widget_folders AND (header MATCHES "^QtWidgets/" OR name IN_LIST widget_headers))
        list(APPEND faults "${where}: includes the Qt Widgets header ${header}")
      endif()
      continue()
    endif()
    if(NOT header MATCHES "^([^/]+)/")
      continue()
    endif()
    set(target "${CMAKE_MATCH_1}")
    if(NOT target IN_LIST folders)
      continue()
    endif()

    if(rank GREATER_EQUAL 0)
      list(FIND layers ${target} target_rank)
      if(target_rank LESS 0 OR target_rank GREATER rank)
        list(APPEND faults "${where}: ${room}/ includes ${header}, which is not below it")
      endif()
    elseif(NOT room STREQUAL "tests" AND NOT target IN_LIST allowed_${room})
      list(APPEND faults "${where}: ${room}/ includes ${header}, outside what it may use")
    endif()

    if(header IN_LIST private_headers AND NOT room STREQUAL target AND NOT own_tests STREQUAL target)
      list(APPEND faults "${where}: includes ${header}, private to ${target}/")
    endif()
    if(header MATCHES "^console/shell/" AND relative MATCHES "^console/(main|events|fleet|roster|history|widgets)/")
      list(APPEND faults "${where}: a window family includes the shell's ${header}")
    endif()
    if(header MATCHES "(^|/)TfrmFaceOpenDemo\\.h$" AND NOT relative MATCHES "^(console/(main|shell)|tests)/")
      list(APPEND faults "${where}: includes the main window's header")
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
list(LENGTH private_headers private_count)
message(STATUS "${count} sources keep to the layers and to ${private_count} private headers")
