# Warnings and code-generation flags for every target of the project.
add_compile_options(-Wall -Wextra -Wshadow)
if(DECODER_WERROR)
  add_compile_options(-Werror)
endif()

if(DECODER_WIN32)
  # Hosts built by other compilers promise only 4-byte stack alignment: the code
  # must not assume more, and functions that spill SSE values realign themselves.
  add_compile_options(-mincoming-stack-boundary=2 -march=i686 -mtune=generic
                      -ffunction-sections -fdata-sections)
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0601)
  # The runtime goes into every binary: the DLL imports only system DLLs.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

if(DECODER_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
  # The fuzz targets see coverage only in code built with it, so every library is
  # instrumented; outside a fuzz target the sanitizer runtime supplies the hooks.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(DECODER_TSAN)
  # Races between the library's worker threads and the thread that drives them. The
  # system's GoogleTest and libstdc++ are not instrumented; their synchronisation
  # goes through pthreads, which the runtime intercepts.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g)
  # The runtime is linked statically (its shared form does not start on this
  # kernel). Its operator new and delete come in one object that the driver would
  # link whole and first; linked as a plain archive after the program instead, a
  # test that replaces one of them (to count or to refuse allocations) keeps its
  # own, the first definition the linker sees, and takes the runtime's others.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} --print-runtime-dir
                  OUTPUT_VARIABLE DECODER_TSAN_RUNTIME_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(runtime ${DECODER_TSAN_RUNTIME_DIR}/libclang_rt.tsan-x86_64.a)
  add_link_options(-fsanitize=thread -fno-sanitize-link-runtime -Wl,--allow-multiple-definition
                   "LINKER:--whole-archive,${runtime},--no-whole-archive" "LINKER:--dynamic-list=${runtime}.syms")
  link_libraries(${DECODER_TSAN_RUNTIME_DIR}/libclang_rt.tsan_cxx-x86_64.a pthread rt dl)
endif()
