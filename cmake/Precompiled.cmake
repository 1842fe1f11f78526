# Precompiled headers. The standard library's headers are about four fifths
# of what a source of ours compiles (a browser source: 95,000 of 112,000
# lines); parsed once for each library instead of once per source, they take
# about half off a library source's compile under the sanitizers. The
# tests share one precompiled header that adds GoogleTest's.
#
# ccache caches no compile that reads a precompiled header unless made sloppy
# about them, so a tree built through ccache keeps the plain includes by
# default; such a tree also shows a source that misses an include of its own.
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  option(LUMITRA_PCH "Precompile the standard library's headers and GoogleTest's" OFF)
else()
  option(LUMITRA_PCH "Precompile the standard library's headers and GoogleTest's" ON)
endif()

# The standard headers most of our sources include.
set(LUMITRA_PCH_STD_HEADERS
    <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstdint> <cstdio> <cstdlib> <cstring>
    <deque> <filesystem> <functional> <map> <memory> <mutex> <optional> <set> <span> <string> <string_view>
    <thread> <unordered_map> <unordered_set> <utility> <vector>)

# Precompiles the standard headers for every library below dir (each with its
# own flags) that compiles at least a few C++ sources: for one or two, making
# the header costs more than it saves.
function(lumitra_precompile_libraries dir)
  if(NOT LUMITRA_PCH)
    return()
  endif()
  lumitra_collect_targets(${dir} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(own OR reused)
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources count)
    if(count LESS 3)
      continue()
    endif()
    target_precompile_headers(${target} PRIVATE ${LUMITRA_PCH_STD_HEADERS})
    # A source compiled with options of its own (the pixel work's -O1 in the
    # sanitizers' Debug tree) cannot read the library's header, made without.
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
      get_source_file_property(options "${path}" TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
      if(options)
        set_source_files_properties("${path}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endforeach()
endfunction()
