# Packs one archive of the bundle from a manifest, run as a build step:
#   cmake -DMANIFEST=<file> -DSTAGE=<folder> -DOUTPUT=<zip> [-DCOMPONENTS_DIR=<folder>] -P PackArchive.cmake
#
# Each manifest line is "<kind>|<path in the archive>|<source>": kind "program"
# keeps execute bits, "file" is data, "folder" is an empty folder. With
# COMPONENTS_DIR set, a program found there under its path (without a ".txt"
# ending) is packed in place of the one the manifest names.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}")
file(STRINGS "${MANIFEST}" entries)
foreach(entry IN LISTS entries)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 kind)
  list(GET parts 1 path)
  set(target "${STAGE}/KestovanServer/${path}")
  if(kind STREQUAL "folder")
    file(MAKE_DIRECTORY "${target}")
    continue()
  endif()
  list(GET parts 2 source)
  if(kind STREQUAL "program" AND COMPONENTS_DIR)
    string(REGEX REPLACE "\\.txt$" "" working "${path}")
    if(EXISTS "${COMPONENTS_DIR}/${working}")
      set(source "${COMPONENTS_DIR}/${working}")
    endif()
  endif()
  if(NOT EXISTS "${source}")
    message(FATAL_ERROR "archive source missing: ${source}")
  endif()
  get_filename_component(folder "${target}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(COPY_FILE "${source}" "${target}")
  if(kind STREQUAL "program")
    file(CHMOD "${target}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD "${target}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()

# zip adds to an existing archive, so a fresh one is written beside it and
# moved into place only when complete.
file(REMOVE "${OUTPUT}.part")
execute_process(COMMAND zip -q -r -X "${OUTPUT}.part" KestovanServer
                WORKING_DIRECTORY "${STAGE}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "zip failed (${result}) for ${OUTPUT}")
endif()
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
