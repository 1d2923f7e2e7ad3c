# One static library per subsystem folder, all linked into the shared library
# that the FMU ships. Sources are picked up by folder so a new file needs no
# edit here.
set(VUX_SUBSYSTEMS util simulation solvers model fmi)
set(VUX_SUBSYSTEM_TARGETS)

function(vux_add_subsystem name)
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS
       "${CMAKE_SOURCE_DIR}/${name}/*.cpp" "${CMAKE_SOURCE_DIR}/${name}/*.c")
  if(NOT _sources)
    return()
  endif()
  add_library(vux_${name} STATIC ${_sources})
  target_include_directories(vux_${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(vux_${name} PUBLIC Threads::Threads ${VUX_SUBSYSTEM_TARGETS})
  set(VUX_SUBSYSTEM_TARGETS ${VUX_SUBSYSTEM_TARGETS} vux_${name} PARENT_SCOPE)
endfunction()

foreach(sub IN LISTS VUX_SUBSYSTEMS)
  vux_add_subsystem(${sub})
endforeach()

foreach(sub IN ITEMS solvers)
  if(TARGET vux_${sub})
    target_link_libraries(vux_${sub} PUBLIC vux_lapack PkgConfig::CMINPACK)
  endif()
endforeach()
if(TARGET vux_fmi)
  target_link_libraries(vux_fmi PUBLIC vux_cvode)
endif()

# The component itself. Only the names in exports.map leave the library.
# Built from the objects of the subsystem archives, so every exported function
# is in, whether or not anything inside references it.
set(_objects)
foreach(t IN LISTS VUX_SUBSYSTEM_TARGETS)
  list(APPEND _objects $<TARGET_OBJECTS:${t}>)
endforeach()
add_library(Plenwick_Corrindel SHARED ${CMAKE_SOURCE_DIR}/cmake/library_anchor.cpp ${_objects})
set_target_properties(Plenwick_Corrindel PROPERTIES PREFIX "" OUTPUT_NAME Plenwick_Corrindel
                      BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
target_include_directories(Plenwick_Corrindel PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(Plenwick_Corrindel PRIVATE Threads::Threads vux_lapack vux_cvode PkgConfig::CMINPACK)
# --- Windows: the same names through a module-definition file made from
# exports.map (without one the linker exports every external symbol).
if(WIN32)
  set(_archives)
  foreach(t IN LISTS VUX_SUBSYSTEM_TARGETS)
    list(APPEND _archives $<TARGET_FILE:${t}>)
  endforeach()
  set(VUX_EXPORTS_DEF "${CMAKE_BINARY_DIR}/Plenwick_Corrindel.def")
  add_custom_command(
    OUTPUT "${VUX_EXPORTS_DEF}"
    COMMAND "${CMAKE_COMMAND}" -DNM=${CMAKE_NM} -DMAP=${CMAKE_SOURCE_DIR}/cmake/exports.map
            -DOUTPUT=${VUX_EXPORTS_DEF} "-DARCHIVES=${_archives}"
            -P ${CMAKE_SOURCE_DIR}/cmake/gen_exports_def.cmake
    DEPENDS ${VUX_SUBSYSTEM_TARGETS} ${CMAKE_SOURCE_DIR}/cmake/exports.map
            ${CMAKE_SOURCE_DIR}/cmake/gen_exports_def.cmake
    COMMENT "Generating Plenwick_Corrindel.def"
    VERBATIM)
  target_sources(Plenwick_Corrindel PRIVATE "${VUX_EXPORTS_DEF}")
  target_link_options(Plenwick_Corrindel PRIVATE "-Wl,--no-undefined")
else()
# --- end Windows
target_link_options(Plenwick_Corrindel PRIVATE
  "-Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/exports.map"
  "-Wl,--no-undefined" "-Wl,--enable-new-dtags")
set_property(TARGET Plenwick_Corrindel APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/exports.map)
endif()
