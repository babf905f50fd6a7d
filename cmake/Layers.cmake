# The layers as include paths. src/layers.txt names, for each library, the folders of src/
# its sources may include from. Each library gets an include folder of its own under
# <build>/layers/ that holds links to just those folders, and compiles with that folder in
# place of src/: an include of any other folder finds no file and does not compile.
# Test executables get the same for tests/: their support folder and the test folders of
# the layers their libraries may use.

set(MARROWGATE_LAYERS_TABLE ${PROJECT_SOURCE_DIR}/src/layers.txt)
set(MARROWGATE_LAYERS_DIR ${PROJECT_BINARY_DIR}/layers)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${MARROWGATE_LAYERS_TABLE})

# MARROWGATE_LAYER_FOLDERS: every layer's folder; MARROWGATE_LAYER_FOLDER_<library>: its
# folder; MARROWGATE_LAYER_INCLUDES_<library>: the folders it may include, its own first;
# MARROWGATE_LAYER_LIBRARY_<folder>: the library of a layer's folder.
set(MARROWGATE_LAYER_FOLDERS)
file(STRINGS ${MARROWGATE_LAYERS_TABLE} marrowgate_layer_lines REGEX "^[ \t]*[^# \t]")
foreach(line IN LISTS marrowgate_layer_lines)
  string(STRIP "${line}" line)
  string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
  list(POP_FRONT fields library folder toolkit)
  list(APPEND MARROWGATE_LAYER_FOLDERS ${folder})
  set(MARROWGATE_LAYER_FOLDER_${library} ${folder})
  set(MARROWGATE_LAYER_LIBRARY_${folder} ${library})
  set(MARROWGATE_LAYER_INCLUDES_${library} ${folder} ${fields})
endforeach()
unset(marrowgate_layer_lines)

# Fills the folder <root> with links to the named folders of <source> (those that exist):
# <root>/<folder> shows <source>/<folder>. A folder that holds another layer's folder
# (platform holds platform/toolkit) becomes a folder of links to its entries without that
# one, so the nested layer is only there when it is named too. (New files in such a folder
# need a configure, which the sources' globs start.) Made anew at each configure.
function(marrowgate_link_folders root source)
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  set(folders ${ARGN})
  list(REMOVE_DUPLICATES folders)
  # "platform" before "platform/toolkit": a folder is made before what goes inside it.
  list(SORT folders)
  foreach(folder IN LISTS folders)
    if(NOT IS_DIRECTORY ${source}/${folder})
      continue()
    endif()
    set(nested)
    foreach(other IN LISTS MARROWGATE_LAYER_FOLDERS)
      string(FIND "${other}" "${folder}/" position)
      if(position EQUAL 0)
        string(LENGTH "${folder}/" length)
        string(SUBSTRING "${other}" ${length} -1 rest)
        string(REGEX REPLACE "/.*" "" rest "${rest}")
        if(IS_DIRECTORY ${source}/${folder}/${rest})
          list(APPEND nested ${rest})
        endif()
      endif()
    endforeach()
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(nested)
      file(MAKE_DIRECTORY ${root}/${folder})
      file(GLOB entries LIST_DIRECTORIES true RELATIVE ${source}/${folder} ${source}/${folder}/*)
      foreach(entry IN LISTS entries)
        if(NOT entry IN_LIST nested)
          file(CREATE_LINK ${source}/${folder}/${entry} ${root}/${folder}/${entry} SYMBOLIC)
        endif()
      endforeach()
    else()
      file(CREATE_LINK ${source}/${folder} ${root}/${folder} SYMBOLIC)
    endif()
  endforeach()
endfunction()

# Sets <variable> to the include folder of <library> (one of src/layers.txt), made on first
# use in a configure.
function(marrowgate_layer_root library variable)
  if(NOT DEFINED MARROWGATE_LAYER_FOLDER_${library})
    message(FATAL_ERROR "layers: library '${library}' has no row in ${MARROWGATE_LAYERS_TABLE}")
  endif()
  set(root ${MARROWGATE_LAYERS_DIR}/${library})
  get_property(made GLOBAL PROPERTY MARROWGATE_LAYER_ROOT_MADE_${library})
  if(NOT made)
    marrowgate_link_folders(${root} ${PROJECT_SOURCE_DIR}/src ${MARROWGATE_LAYER_INCLUDES_${library}})
    set_property(GLOBAL PROPERTY MARROWGATE_LAYER_ROOT_MADE_${library} TRUE)
  endif()
  set(${variable} ${root} PARENT_SCOPE)
endfunction()

# Sets <variable> to the libraries <library> links: those of the folders it may include
# besides its own, so an arrow of the table is a link of the build. They come in the
# table's order reversed, the higher layers before those they use, as a link line has them.
function(marrowgate_layer_links library variable)
  set(links)
  foreach(folder IN LISTS MARROWGATE_LAYER_INCLUDES_${library})
    if(NOT folder STREQUAL MARROWGATE_LAYER_FOLDER_${library})
      if(NOT DEFINED MARROWGATE_LAYER_LIBRARY_${folder})
        message(FATAL_ERROR "layers: library ${library} may include '${folder}', which is no layer's folder")
      endif()
      list(APPEND links ${MARROWGATE_LAYER_LIBRARY_${folder}})
    endif()
  endforeach()
  list(REVERSE links)
  set(${variable} ${links} PARENT_SCOPE)
endfunction()

# Sets <variable> to an include folder named <name> for tests: the folders of tests/ that
# hold the tests of the layers the given libraries may include (fixtures a test of a higher
# layer reuses).
function(marrowgate_tests_layer_root name variable)
  set(folders)
  foreach(library IN LISTS ARGN)
    foreach(folder IN LISTS MARROWGATE_LAYER_INCLUDES_${library})
      string(REGEX REPLACE "/.*" "" folder "${folder}")
      list(APPEND folders ${folder})
    endforeach()
  endforeach()
  set(root ${MARROWGATE_LAYERS_DIR}/tests-${name})
  marrowgate_link_folders(${root} ${PROJECT_SOURCE_DIR}/tests ${folders})
  set(${variable} ${root} PARENT_SCOPE)
endfunction()
