# Helpers that place files at their image paths.
#
#   image_install(<mode> <image dir> <file>...)        e.g. image_install(0755 /etc/init.d files/network)
#   image_install_as(<mode> <image path> <file>)       install one file under another name
#   image_symlink(<target> <image path>)               a symbolic link in the image
#   require_targets(<who> <target>...)                 targets of other folders a program needs
#
# Modes are octal (0644, 0755, 0600).

function(_image_permissions mode out)
  string(REGEX MATCH "^0?([0-7])([0-7])([0-7])$" _m "${mode}")
  if(NOT _m)
    message(FATAL_ERROR "image: bad mode '${mode}'")
  endif()
  set(perms "")
  set(classes OWNER GROUP WORLD)
  foreach(i 1 2 3)
    math(EXPR idx "${i} - 1")
    list(GET classes ${idx} cls)
    set(d "${CMAKE_MATCH_${i}}")
    math(EXPR r "${d} & 4")
    math(EXPR w "${d} & 2")
    math(EXPR x "${d} & 1")
    if(r)
      list(APPEND perms ${cls}_READ)
    endif()
    if(w)
      list(APPEND perms ${cls}_WRITE)
    endif()
    if(x)
      list(APPEND perms ${cls}_EXECUTE)
    endif()
  endforeach()
  set(${out} ${perms} PARENT_SCOPE)
endfunction()

function(_image_dest path out)
  string(REGEX REPLACE "^/+" "" rel "${path}")
  set(${out} "${rel}" PARENT_SCOPE)
endfunction()

function(image_install mode dir)
  _image_permissions(${mode} perms)
  _image_dest(${dir} dest)
  foreach(f ${ARGN})
    install(FILES ${f} DESTINATION "${dest}" PERMISSIONS ${perms})
  endforeach()
endfunction()

function(image_install_as mode path file)
  _image_permissions(${mode} perms)
  _image_dest(${path} dest)
  get_filename_component(dir "${dest}" DIRECTORY)
  get_filename_component(name "${dest}" NAME)
  install(FILES ${file} DESTINATION "${dir}" RENAME "${name}" PERMISSIONS ${perms})
endfunction()

function(image_symlink target path)
  _image_dest(${path} dest)
  install(CODE "
    set(_l \"\$ENV{DESTDIR}/${dest}\")
    get_filename_component(_d \"\${_l}\" DIRECTORY)
    file(MAKE_DIRECTORY \"\${_d}\")
    file(CREATE_LINK \"${target}\" \"\${_l}\" SYMBOLIC)
  ")
endfunction()

# A program that needs another folder's targets fails the configure when one
# is missing, rather than being left out of the image.
function(require_targets who)
  foreach(t ${ARGN})
    if(NOT TARGET ${t})
      message(FATAL_ERROR "${who} needs the target ${t}")
    endif()
  endforeach()
endfunction()
