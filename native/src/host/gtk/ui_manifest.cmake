# Writes the GResource manifest of the built interface. Run at every build: Angular's file names
# are hashed, so the list changes with each interface build. The manifest is only rewritten when
# the list or a file's content changed (each entry carries its file's hash), which keeps the
# resource compilation from running for nothing and makes it run for every change.
#
# -DUI_DIST=<built interface> -DOUTPUT=<manifest> -DPREFIX=<resource prefix>

if(NOT EXISTS "${UI_DIST}/index.html")
  message(FATAL_ERROR
    "The interface is not built: ${UI_DIST}/index.html does not exist.\n"
    "Build the interface first (cd ui && npm ci && npx ng build), "
    "or point QUELT_UI_DIST at a built interface.")
endif()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${UI_DIST}" "${UI_DIST}/*")
list(SORT files)

set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"${PREFIX}\">\n")
foreach(file IN LISTS files)
  string(REPLACE "&" "&amp;" escaped "${file}")
  string(REPLACE "<" "&lt;" escaped "${escaped}")
  string(REPLACE ">" "&gt;" escaped "${escaped}")
  file(SHA256 "${UI_DIST}/${file}" hash)
  string(APPEND xml "    <file>${escaped}</file> <!-- ${hash} -->\n")
endforeach()
string(APPEND xml "  </gresource>\n</gresources>\n")

file(WRITE "${OUTPUT}.new" "${xml}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
