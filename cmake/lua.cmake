# Lua 5.1 C modules. Debian's lua5.1 interpreter is statically linked and
# exports the Lua API, so modules are built without linking liblua.
#
#   lua_module(<target> <image path of the .so> SOURCES ... [LIBS ...])
#   e.g. lua_module(yuvo_jsonc /usr/lib/lua/yuvo/jsonc.so SOURCES jsonc.cpp LIBS PkgConfig::JSONC)
#
# Every page of the web interface is a new interpreter that loads several
# modules: each carries the parts of the C++ runtime it uses, so none pulls in
# the shared libstdc++ and libgcc_s, whose loading and relocation cost more
# than a page's own work. Code from static archives among LIBS stays hidden,
# so two modules in one process never bind to each other's copies.

find_path(LUA51_INCLUDE_DIR lua.h PATHS /usr/include/lua5.1 NO_DEFAULT_PATH REQUIRED)

function(lua_module target path)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${A_SOURCES})
  get_filename_component(name "${path}" NAME_WE)
  get_filename_component(dir "${path}" DIRECTORY)
  string(REGEX REPLACE "^/+" "" dir "${dir}")
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME "${name}"
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/lua/${dir}")
  target_include_directories(${target} PRIVATE ${LUA51_INCLUDE_DIR})
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc
    -Wl,--exclude-libs,ALL -Wl,--as-needed)
  if(A_LIBS)
    target_link_libraries(${target} PRIVATE ${A_LIBS})
  endif()
  install(TARGETS ${target} LIBRARY DESTINATION "${dir}")
endfunction()
