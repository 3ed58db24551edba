# Writes the bash completion of miravelctl from its own --help, whose operation lines come from the client's
# operation catalog: "  NAME [--param kind] ...", global options in the usage lines above the first blank
# line. A new operation or subcommand group with help lines of that form is completed without a change here.
#   cmake -DPROGRAM=path/to/miravelctl -DOUT=path/to/completion -P BashCompletion.cmake
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed (${status})")
endif()
string(REPLACE ";" "," help "${help}")
string(REPLACE "\n" ";" lines "${help}")

set(globals --help)
set(commands)
set(current)
set(in_usage TRUE)
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    set(in_usage FALSE)
  endif()
  if(in_usage)
    string(REGEX MATCHALL "--[a-z][A-Za-z0-9_-]*" found "${line}")
    list(APPEND globals ${found})
  elseif(line MATCHES "^  ([A-Za-z][A-Za-z0-9_-]*)((  *[a-z][a-z-]*)*)( \\[--.*)?$")
    # "  NAME [--param kind] ..." or "  NAME SUBCOMMAND [--option ...]": the subcommand words complete too.
    set(current ${CMAKE_MATCH_1})
    string(STRIP "${CMAKE_MATCH_2}" words)
    string(REGEX MATCHALL "(\\[|\\| )--[A-Za-z][A-Za-z0-9_-]*" found "${line}")
    string(REGEX REPLACE "(\\[|\\| )" "" found "${found}")
    list(APPEND commands ${current})
    list(APPEND opts_${current} ${words} ${found})
  elseif(current AND line MATCHES "^   +\\[--")
    # A parameter list continued on the next line.
    string(REGEX MATCHALL "(\\[|\\| )--[A-Za-z][A-Za-z0-9_-]*" found "${line}")
    string(REGEX REPLACE "(\\[|\\| )" "" found "${found}")
    list(APPEND opts_${current} ${found})
  else()
    set(current)
  endif()
endforeach()
set(cases)
list(REMOVE_DUPLICATES commands)
foreach(command IN LISTS commands)
  list(REMOVE_DUPLICATES opts_${command})
  list(JOIN opts_${command} " " options)
  string(APPEND cases "        ${command}) opts=\"${options}\" ;;\n")
endforeach()
list(REMOVE_DUPLICATES globals)
list(LENGTH commands count)
if(count LESS 10)
  message(FATAL_ERROR "only ${count} commands found in the help of ${PROGRAM}")
endif()
list(JOIN globals " " globals)
list(JOIN commands " " commands)

file(WRITE ${OUT} "# bash completion for miravelctl -*- shell-script -*-
# Generated from `miravelctl --help` when Miravel was built; do not edit.

_miravelctl()
{
    local cur=\${COMP_WORDS[COMP_CWORD]} prev=\${COMP_WORDS[COMP_CWORD-1]}
    COMPREPLY=()
    local globals=\"${globals}\"
    local commands=\"${commands}\"
    local i command=
    # The command is the first word that is neither a global option nor its value.
    for ((i = 1; i < COMP_CWORD; i++)); do
        case \${COMP_WORDS[i]} in
            --help|-h) ;;
            --*) ((i++)) ;;
            *) command=\${COMP_WORDS[i]}; break ;;
        esac
    done
    if [[ -z \$command ]]; then
        case \$prev in
            --help|-h) ;;
            --*) return 0 ;;  # the value of a global option
        esac
        if [[ \$cur == -* ]]; then
            COMPREPLY=(\$(compgen -W \"\$globals\" -- \"\$cur\"))
        else
            COMPREPLY=(\$(compgen -W \"\$commands help\" -- \"\$cur\"))
        fi
        return 0
    fi
    local opts=
    case \$command in
${cases}    esac
    if [[ \$prev == --* && \$((COMP_CWORD - 1)) -gt \$i ]]; then
        case \$prev in
            --imgFile|--*File) COMPREPLY=(\$(compgen -f -- \"\$cur\")) ;;
        esac
        return 0
    fi
    COMPREPLY=(\$(compgen -W \"\$opts\" -- \"\$cur\"))
    return 0
}
complete -F _miravelctl miravelctl
")
