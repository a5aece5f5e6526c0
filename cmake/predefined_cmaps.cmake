# The predefined CMap resources are carried by the library: a script turns
# the resource files into compressed data in the build tree, so validation
# never reads any file but its input. Included by the main build and the
# fuzz build; sets VASKEL_CMAP_DATA, the generated source to compile with
# the engine. Needs Python_EXECUTABLE.
get_filename_component(VASKEL_CMAP_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(VASKEL_CMAP_RESOURCES /usr/share/poppler/cMap CACHE PATH
    "Folder of the predefined CMap resource files (as installed by poppler-data)")
set(VASKEL_CMAP_DATA ${CMAKE_CURRENT_BINARY_DIR}/generated/predefined_cmaps_data.cpp)
file(GLOB_RECURSE VASKEL_CMAP_RESOURCE_FILES CONFIGURE_DEPENDS ${VASKEL_CMAP_RESOURCES}/*)
add_custom_command(
  OUTPUT ${VASKEL_CMAP_DATA}
  COMMAND ${Python_EXECUTABLE} ${VASKEL_CMAP_ROOT}/scripts/generate_predefined_cmaps.py
          ${VASKEL_CMAP_RESOURCES} ${VASKEL_CMAP_DATA}
  DEPENDS ${VASKEL_CMAP_ROOT}/scripts/generate_predefined_cmaps.py ${VASKEL_CMAP_RESOURCE_FILES}
  COMMENT "Compressing the predefined CMap resources"
  VERBATIM)
