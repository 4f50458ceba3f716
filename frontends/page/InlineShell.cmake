# Writes the page's shell with its scripts, style and markup inlined: run at build time, so
# that an edit of any of them rebuilds the page. Expects SOURCE (the web folder), SCRIPTS
# (the folder of the minified scripts and the PC's facts) and OUTPUT.
file(READ ${SCRIPTS}/facts.js FACTS_SCRIPT)
file(READ ${SCRIPTS}/page.js PAGE_SCRIPT)
file(READ ${SCRIPTS}/studio.js STUDIO_SCRIPT)
file(READ ${SOURCE}/page.css PAGE_STYLE)
file(READ ${SOURCE}/studio.css STUDIO_STYLE)
file(READ ${SOURCE}/studio.html STUDIO_MARKUP)
configure_file(${SOURCE}/shell.html ${OUTPUT} @ONLY)
