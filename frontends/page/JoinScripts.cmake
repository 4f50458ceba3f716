# Joins a script's modules into one: their code in one strict scope, in the order given, so
# that the page stays a single file and the minifier sees the whole. Expects FILES (the
# modules, separated by |), OUTPUT (the script) and CHECK (the modules as one ES module,
# for node --check: there a name declared twice is an error even between functions).
string(REPLACE "|" ";" files "${FILES}")
set(body "")
foreach(module ${files})
  file(READ ${module} code)
  string(APPEND body "${code}")
endforeach()
file(WRITE ${CHECK} "${body}")
file(WRITE ${OUTPUT} "'use strict';\n(() => {\n${body}})();\n")
