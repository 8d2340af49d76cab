# Writes the orrery man page with help2man: the tool's --help and --version,
# a SUBCOMMANDS section made of each subcommand's --help, and the sections
# that --help does not give (EXIT STATUS, ENVIRONMENT, EXAMPLES, SEE ALSO)
# from the include file.
#   cmake -DTOOL=... -DHELP2MAN=... -DVERSION=... -DINCLUDE=... -DOUTPUT=... -P man_page.cmake
# The version is given, not asked for, so that the page does not carry the
# build description that --version adds.
set(subcommands inspect verify-cert verify crl-check sha1 keygen register unregister host)

# Characters that CMake's list handling would take as separators or
# brackets stand in as control characters until a line is written out.
string(ASCII 1 semicolon_mark)
string(ASCII 2 open_mark)
string(ASCII 3 close_mark)

# RoffText: one line of help text as roff. Backslashes are escapes, a
# hyphen must be a minus sign to be typed back, and a line starting with
# . or ' is a request (for help2man, one starting with [ opens a section).
function(roff_text out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REPLACE "${semicolon_mark}" ";" text "${text}")
  string(REPLACE "${open_mark}" "[" text "${text}")
  string(REPLACE "${close_mark}" "]" text "${text}")
  string(REGEX REPLACE "^([.'[])" "\\\\&\\1" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# An option's or positional's name in bold, its type and default plain.
function(roff_item out name)
  string(REGEX MATCH "^[^ ]+" word "${name}")
  string(LENGTH "${word}" length)
  string(SUBSTRING "${name}" ${length} -1 rest)
  roff_text(word "${word}")
  roff_text(rest "${rest}")
  set(${out} ".TP\n\\fB${word}\\fR${rest}\n" PARENT_SCOPE)
endfunction()

# The help text as roff that groff fills to the page's width. CLI11's
# layout: a description line, "Usage: ...", then blocks ("Positionals:",
# "Options:", "[Option Group: ...]") of items, each a name and, after two
# or more spaces or on the next line, its description; then the footer,
# whose line breaks are kept.
function(help_to_roff out help)
  string(REPLACE ";" "${semicolon_mark}" help "${help}")
  string(REPLACE "[" "${open_mark}" help "${help}")
  string(REPLACE "]" "${close_mark}" help "${help}")
  string(REPLACE "\n" ";" lines "${help}")
  set(roff "")
  set(in_items FALSE)
  set(in_paragraph FALSE)
  set(pending "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " +$" "" line "${line}")
    if(line STREQUAL "")
      set(in_items FALSE)
      set(in_paragraph FALSE)
      continue()
    endif()
    if(line MATCHES "^Usage: (.*)$")
      roff_text(usage "${CMAKE_MATCH_1}")
      string(APPEND roff ".PP\n\\fBUsage:\\fR ${usage}\n")
      set(in_paragraph FALSE)
    elseif(line MATCHES "^ *(Positionals|Options|Subcommands):$"
           OR line MATCHES "^${open_mark}Option Group: (.*)${close_mark}$")
      string(STRIP "${line}" heading)
      roff_text(heading "${heading}")
      string(APPEND roff ".PP\n\\fB${heading}\\fR\n")
      set(in_items TRUE)
      set(in_paragraph FALSE)
    elseif(in_items AND pending AND line MATCHES "^          +(.*)$")
      roff_item(item "${pending}")
      roff_text(description "${CMAKE_MATCH_1}")
      string(APPEND roff "${item}${description}\n")
      set(pending "")
    elseif(in_items AND line MATCHES "^ +([^ ]+( [^ ]+)*)  +([^ ].*)$")
      roff_item(item "${CMAKE_MATCH_1}")
      roff_text(description "${CMAKE_MATCH_3}")
      string(APPEND roff "${item}${description}\n")
    elseif(in_items AND line MATCHES "^ +(-.*|[A-Z][A-Z0-9_]* .*)$")
      # A name too long for the column: the description follows.
      set(pending "${CMAKE_MATCH_1}")
    else()
      if(in_items)
        string(STRIP "${line}" line)
      endif()
      roff_text(text "${line}")
      if(in_paragraph)
        string(APPEND roff ".br\n${text}\n")
      else()
        string(APPEND roff ".PP\n${text}\n")
        set(in_paragraph TRUE)
      endif()
    endif()
  endforeach()
  set(${out} "${roff}" PARENT_SCOPE)
endfunction()

set(section "[SUBCOMMANDS]\n")
foreach(subcommand IN LISTS subcommands)
  execute_process(COMMAND ${TOOL} ${subcommand} --help
    OUTPUT_VARIABLE help RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TOOL} ${subcommand} --help failed: ${result}")
  endif()
  help_to_roff(roff "${help}")
  string(APPEND section ".SS ${subcommand}\n${roff}")
endforeach()
set(subcommands_file "${OUTPUT}.include")
file(WRITE ${subcommands_file} "${section}")
execute_process(
  COMMAND ${HELP2MAN} --no-info --no-discard-stderr --version-string=${VERSION}
          "--name=drive the Lodestar certificate component"
          --include=${subcommands_file} --include=${INCLUDE} --output=${OUTPUT} ${TOOL}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "help2man failed: ${result}")
endif()
