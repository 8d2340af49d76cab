# Writes the orrery man page with help2man: the tool's --help and --version,
# and a SUBCOMMANDS section made of each subcommand's --help.
#   cmake -DTOOL=... -DHELP2MAN=... -DVERSION=... -DOUTPUT=... -P man_page.cmake
# The version is given, not asked for, so that the page does not carry the
# build description that --version adds.
set(subcommands inspect verify-cert verify crl-check sha1 keygen register unregister host)
set(include_file "${OUTPUT}.include")
set(section "[SUBCOMMANDS]\n")
foreach(subcommand IN LISTS subcommands)
  execute_process(COMMAND ${TOOL} ${subcommand} --help
    OUTPUT_VARIABLE help RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TOOL} ${subcommand} --help failed: ${result}")
  endif()
  # roff: backslashes are escapes, and a line starting with . or ' is a
  # request; for help2man a line starting with [ opens a section.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'[])" "\\1\\\\&\\2" help "${help}")
  string(APPEND section ".SS ${subcommand}\n.nf\n${help}.fi\n")
endforeach()
file(WRITE ${include_file} "${section}")
execute_process(
  COMMAND ${HELP2MAN} --no-info --no-discard-stderr --version-string=${VERSION}
          "--name=drive the Lodestar certificate component"
          --include=${include_file} --output=${OUTPUT} ${TOOL}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "help2man failed: ${result}")
endif()
