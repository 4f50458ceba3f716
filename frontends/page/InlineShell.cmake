# Writes the page's shell with its scripts, style and markup inlined: run at build time, so
# that an edit of any of them rebuilds the page. Expects SOURCE (the web folder), SCRIPTS
# (the folder of the minified scripts and the PC's facts) and OUTPUT.

# The style's comments and the indentation of style and markup are for the reader of the
# sources, not for the download.
function(Squeezed text out)
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")
  string(REGEX REPLACE "<!--([^-]|-[^-])*-->" "" text "${text}")
  string(REGEX REPLACE "\n[ \t]+" "\n" text "${text}")
  string(REGEX REPLACE "\n\n+" "\n" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(READ ${SCRIPTS}/facts.js FACTS_SCRIPT)
file(READ ${SCRIPTS}/page.js PAGE_SCRIPT)
file(READ ${SCRIPTS}/studio.js STUDIO_SCRIPT)
foreach(part page.css:PAGE_STYLE studio.css:STUDIO_STYLE studio.html:STUDIO_MARKUP
             shell.html:SHELL)
  string(REPLACE ":" ";" part ${part})
  list(GET part 0 name)
  list(GET part 1 variable)
  file(READ ${SOURCE}/${name} text)
  Squeezed("${text}" ${variable})
endforeach()
string(CONFIGURE "${SHELL}" page @ONLY)
file(WRITE ${OUTPUT} "${page}")
