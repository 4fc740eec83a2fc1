# Finds the header-only rapidxml parser (Debian: librapidxml-dev) and defines RapidXML::RapidXML.
find_path(RapidXML_INCLUDE_DIR NAMES rapidxml/rapidxml.hpp)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(RapidXML REQUIRED_VARS RapidXML_INCLUDE_DIR)
if(RapidXML_FOUND AND NOT TARGET RapidXML::RapidXML)
  add_library(RapidXML::RapidXML INTERFACE IMPORTED)
  set_target_properties(RapidXML::RapidXML PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${RapidXML_INCLUDE_DIR}")
endif()
mark_as_advanced(RapidXML_INCLUDE_DIR)
