# Shared build settings and the helpers every folder uses.

set(TUNOVA_ROOT ${CMAKE_SOURCE_DIR})

add_library(tunova_options INTERFACE)
target_include_directories(tunova_options INTERFACE ${CMAKE_SOURCE_DIR})
target_compile_options(tunova_options INTERFACE -Wall -Wextra -Wpedantic)
# Only on our targets: outside code (GoogleTest, wxWidgets) comes in as system headers anyway.
if(TUNOVA_WERROR)
  target_compile_options(tunova_options INTERFACE -Werror)
endif()
target_link_libraries(tunova_options INTERFACE Threads::Threads)

if(TUNOVA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # g++ 12 with the sanitizers reports false "may be used uninitialized" inside libstdc++'s <regex>.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()
if(TUNOVA_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(TUNOVA_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# tunova_folder_library(<target> [SHARED] [EXCLUDE <regex>] [LINKS <targets>...] [PRIVATE_LINKS <targets>...])
# One library per folder, from every .cpp below the folder (static unless SHARED). LINKS names what
# the folder's headers include, PRIVATE_LINKS what only its sources do. A folder without sources
# yet gives an interface library so that users can name it.
function(tunova_folder_library target)
  cmake_parse_arguments(ARG "SHARED" "EXCLUDE" "LINKS;PRIVATE_LINKS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(sources)
    if(ARG_SHARED)
      add_library(${target} SHARED ${sources})
    else()
      add_library(${target} STATIC ${sources})
    endif()
    target_link_libraries(${target} PUBLIC tunova_options ${ARG_LINKS})
    if(ARG_PRIVATE_LINKS)
      target_link_libraries(${target} PRIVATE ${ARG_PRIVATE_LINKS})
    endif()
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE tunova_options ${ARG_LINKS})
  endif()
endfunction()

# tunova_unity_alone(<file>...)
# The test command builds with CMake's unity build: each target's sources compiled a few at a time,
# as one file. A source whose own names (a helper or constant in an unnamed namespace, a type alias,
# a macro) clash with another source of its target is compiled on its own instead. Paths from the
# top of the tree; call after every folder has been added.
function(tunova_unity_alone)
  set(dirs ${CMAKE_SOURCE_DIR})
  set(pending ${CMAKE_SOURCE_DIR})
  while(pending)
    list(POP_FRONT pending dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    list(APPEND pending ${subdirs})
  endwhile()
  list(TRANSFORM ARGN PREPEND ${CMAKE_SOURCE_DIR}/)
  set_source_files_properties(${ARGN} DIRECTORY ${dirs} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
