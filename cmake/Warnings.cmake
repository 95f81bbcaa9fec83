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
