# Holds SourceBoundaries.cmake to its word: each case writes one source into a small tree of its own and runs the
# check on it; the check must fail with the expected fault, or pass where the case expects no fault.
# Run as: cmake -DCHECK=<SourceBoundaries.cmake> -DWORK_DIR=<an empty folder> -DWIDGETS_HEADERS=<QtWidgets folder>
#         -P SourceBoundariesCases.cmake
cmake_minimum_required(VERSION 3.25)
set(private "client/CurlEasy.h,intake/ListenerCore.h")

# file | line in it | the fault expected, empty when the check must pass
set(cases
    "base/Clock.cpp|#include \"client/FaceClient.h\"|includes client/FaceClient.h, which is not below it"
    "client/FaceClient.cpp|#include \"intake/EventJournal.h\"|includes intake/EventJournal.h, which is not below it"
    "history/SiteReport.cpp|#include \"console/widgets/ConsoleHost.h\"|not below it"
    "console/fleet/FleetWindow.cpp|#include \"app/Version.h\"|not below it"
    "roster/RosterStore.cpp|#include \"cli/CommandArgs.h\"|not below it"
    "intake/EventJournal.cpp|#include \"sim/SimTerminal.h\"|not below it"
    "sim/LanService.cpp|#include \"fleet/Inventory.h\"|outside what it may use"
    "cli/main.cpp|#include \"console/shell/ConsoleShell.h\"|outside what it may use"
    "fleet/Scanner.cpp|#include <QWidget>|includes the Qt Widgets header QWidget"
    "roster/PhotoCheck.cpp|#include <QtWidgets/QLabel>|includes the Qt Widgets header QtWidgets/QLabel"
    "intake/CMakeLists.txt|target_link_libraries(miravel_intake PUBLIC Qt6::Widgets)|intake/CMakeLists.txt: links Qt Widgets"
    "fleet/JobEngine.cpp|#include \"client/CurlEasy.h\"|includes client/CurlEasy.h, private to client/"
    "tests/fleet/JobEngineTest.cpp|#include \"intake/ListenerCore.h\"|private to intake/"
    "tests/support/Peer.cpp|#include \"client/CurlEasy.h\"|private to client/"
    "console/events/EventLogWindow.cpp|#include \"console/main/TfrmFaceOpenDemo.h\"|includes the main window's header"
    "console/fleet/FleetWindow.cpp|#include \"console/shell/ConsoleShell.h\"|a window family includes the shell's"
    "console/widgets/Dialogs.cpp|#include \"console/shell/ConsoleHistory.h\"|a window family includes the shell's"
    "console/roster/RosterWindow.cpp|auto *box = host->findChild<QLineEdit *>(QStringLiteral(\"edtIP\"))|finds an object by its name"
    "fleet/Scanner.cpp|hit.reply = client.rltMsg|names the client's rltMsg"
    "roster/SyncPlan.cpp|const QString text = client->rltMsg|names the client's rltMsg"
    "console/fleet/FleetWindow.cpp|auto member = &TFaceClient::rltMsg|names the client's rltMsg"
    "history/HistoryRecorder.cpp|entry.message = exchange.rltMsg|names the client's rltMsg"
    # What the rooms may do.
    "client/FaceClient.cpp|rltMsg = outcome.rltMsgText()|"
    "console/main/PanelCalls.cpp|postLine(session, memo, client.rltMsg)|"
    "tests/sim/SimLanTest.cpp|EXPECT_EQ(client.rltMsg.toStdString(), \"x\")|"
    "history/HistoryFormat.cpp|{QStringLiteral(\"rltMsg\"), entry.message},|"
    "cli/OperationCommand.cpp|const QString text = result.rltMsgText()|"
    "client/CurlEasy.cpp|#include \"client/CurlEasy.h\"|"
    "tests/client/CurlEasyTest.cpp|#include \"client/CurlEasy.h\"|"
    "console/main/RecordPanel.cpp|#include <QWidget>|"
    "history/SiteReport.cpp|#include \"roster/RosterStore.h\"|"
    "cli/main.cpp|#include \"history/HistoryStore.h\"|"
    "sim/LanService.cpp|#include \"client/WireFormat.h\"|"
    "tests/e2e/SessionTest.cpp|#include \"console/main/TfrmFaceOpenDemo.h\"|"
    "console/shell/ConsoleShell.cpp|#include \"console/fleet/FleetWindow.h\"|"
    "console/fleet/FleetWindow.cpp|#include \"console/widgets/ConsoleHost.h\"|"
    "base/Clock.cpp|#include <QDateTime>|")

set(number 0)
set(failures)
foreach(case IN LISTS cases)
  math(EXPR number "${number} + 1")
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 file)
  list(GET fields 1 text)
  list(LENGTH fields length)
  set(expected "")
  if(length GREATER 2)
    list(GET fields 2 expected)
  endif()
  set(tree ${WORK_DIR}/case${number})
  file(REMOVE_RECURSE ${tree})
  file(WRITE ${tree}/base/Clock.h "#pragma once\n")
  file(WRITE ${tree}/${file} "${text}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -DPRIVATE_HEADERS=${private}
                          -DWIDGETS_HEADERS=${WIDGETS_HEADERS} -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(expected STREQUAL "" AND NOT result EQUAL 0)
    list(APPEND failures "${file} «${text}»: should pass, got:\n${output}")
  elseif(NOT expected STREQUAL "")
    # CMake wraps a long error message; compare the words.
    string(REGEX REPLACE "[ \t\n]+" " " words "${output}")
    string(FIND "${words}" "${expected}" at)
    if(result EQUAL 0 OR at LESS 0)
      list(APPEND failures "${file} «${text}»: should fail with «${expected}», got:\n${output}")
    endif()
  endif()
endforeach()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "${number} cases")
