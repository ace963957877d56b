# cmake -DNM=nm -DARCHIVE=libx.a -P check_no_allocation.cmake
# Fails when an object of ARCHIVE references a heap allocation function, or when the archive does
# not define the per-report operations (so that an empty or wrong archive cannot pass).
cmake_minimum_required(VERSION 3.18)

execute_process(COMMAND ${NM} --format=posix ${ARCHIVE}
                OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${ARCHIVE}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(defined "")
set(allocating "")
foreach(line IN LISTS lines)
  # posix format: "name type [value size]"; U is an undefined reference.
  if(line MATCHES "^([^ ]+) ([A-Za-z]) ?")
    set(name "${CMAKE_MATCH_1}")
    set(type "${CMAKE_MATCH_2}")
    if(type STREQUAL "U")
      # operator new and new[] in every form (_Znwm, _Znam, nothrow, aligned), the C allocators,
      # and the helpers that allocate behind the scenes.
      if(name MATCHES "^_Zn[wa]m" OR name MATCHES
         "^(malloc|calloc|realloc|reallocarray|aligned_alloc|posix_memalign|memalign|valloc|pvalloc|strdup|strndup|__cxa_allocate_exception|mmap|mmap64|sbrk)$"
         OR name MATCHES "^_ZNSt7__cxx1112basic_string" OR name MATCHES "^_ZNSt6vector")
        list(APPEND allocating "${name}")
      endif()
    elseif(type STREQUAL "T")
      list(APPEND defined "${name}")
    endif()
  endif()
endforeach()

foreach(required _Z12decodeReportsPKhR9RawSample _Z12mapAndInjectRK9RawSamplejj)
  if(NOT required IN_LIST defined)
    message(FATAL_ERROR "${ARCHIVE} does not define ${required}")
  endif()
endforeach()
if(allocating)
  list(REMOVE_DUPLICATES allocating)
  message(FATAL_ERROR "${ARCHIVE} references allocation functions: ${allocating}")
endif()
message(STATUS "${ARCHIVE}: no allocation function referenced")
