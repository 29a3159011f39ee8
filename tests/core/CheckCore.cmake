# Run by CTest (see CMakeLists.txt): fails with the list of what breaks the rule, in four looks.
# 1. No file in a core folder includes a Qt header.
# 2. No core library has Qt in its link closure.
# 3. With Ninja: no header a core library's objects were compiled from lies in Qt (this catches a
#    Qt header reached through a header of another folder).
# 4. No core test program, nor the headless renderer, loads a Qt library.
cmake_minimum_required(VERSION 3.25)

string(REPLACE "," ";" FOLDERS "${FOLDERS}")
string(REPLACE "," ";" LIBRARIES "${LIBRARIES}")
string(REPLACE "," ";" PROGRAMS "${PROGRAMS}")
set(faults "")

# 1. Qt's headers are named after their class (<QObject>) or by module (<QtCore/QObject>).
foreach(folder ${FOLDERS})
  file(GLOB_RECURSE files ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  if(NOT files)
    list(APPEND faults "${folder}/: no sources found")
  endif()
  foreach(file ${files})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](Q[A-Za-z0-9_]*|Qt[A-Za-z]*/[^>\"]*)[>\"]")
    foreach(line ${lines})
      file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
      list(APPEND faults "${name} includes a Qt header: ${line}")
    endforeach()
  endforeach()
endforeach()

# 2.
file(STRINGS ${LINKS_FILE} closures)
foreach(closure ${closures})
  if(closure MATCHES "Qt[0-9]")
    list(APPEND faults "links Qt: ${closure}")
  endif()
endforeach()

# 3.
if(GENERATOR STREQUAL "Ninja")
  foreach(library ${LIBRARIES})
    file(GLOB_RECURSE built RELATIVE ${BINARY_DIR} ${BINARY_DIR}/*/CMakeFiles/${library}.dir/*.o)
    # An object whose source has gone (moved to another library) is stale, not part of the library.
    set(objects "")
    foreach(object ${built})
      string(REGEX REPLACE "CMakeFiles/[^/]+\\.dir/" "" source "${object}")
      string(REGEX REPLACE "\\.o$" "" source "${source}")
      if(EXISTS ${SOURCE_DIR}/${source})
        list(APPEND objects ${object})
      endif()
    endforeach()
    if(NOT objects)
      list(APPEND faults "${library}: no objects built to check")
      continue()
    endif()
    execute_process(COMMAND ${MAKE_PROGRAM} -C ${BINARY_DIR} -t deps ${objects}
                    OUTPUT_VARIABLE deps RESULT_VARIABLE result)
    if(NOT result EQUAL 0 OR NOT deps MATCHES "\\(VALID\\)")
      list(APPEND faults "${library}: ninja recorded no header dependencies")
      continue()
    endif()
    string(REGEX MATCHALL "[^\n]*/[Qq]t[0-9][^\n]*" qt "${deps}")
    foreach(header ${qt})
      string(STRIP "${header}" header)
      list(APPEND faults "${library} is compiled with a Qt header: ${header}")
    endforeach()
  endforeach()
else()
  message(STATUS "header dependencies are checked with Ninja only")
endif()

# 4.
find_program(READELF readelf REQUIRED)
foreach(program ${PROGRAMS})
  execute_process(COMMAND ${READELF} -d ${program} OUTPUT_VARIABLE dynamic RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    list(APPEND faults "${program}: cannot be read")
    continue()
  endif()
  string(REGEX MATCHALL "\\[lib[Qq]t[^]]*\\]" needed "${dynamic}")
  foreach(lib ${needed})
    list(APPEND faults "${program} loads ${lib}")
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "The core reaches Qt:\n  ${text}")
endif()
