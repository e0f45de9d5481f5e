# Warnings and sanitizers apply to our own targets only; third-party headers are
# pulled in as SYSTEM so their warnings cannot break -Werror.
function(halvorine_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

if(HALVORINE_SANITIZE)
  add_compile_options(-fsanitize=${HALVORINE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${HALVORINE_SANITIZE})
endif()

# halvorine_embed(<target> <symbol> <file>): compiles <file> into <target> as
# halvorine::resources::<symbol>.
function(halvorine_embed target symbol file)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded_${symbol}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${out} -DSYMBOL=${symbol} -P ${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake
    DEPENDS ${file} ${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake
    COMMENT "Embedding ${file}")
  target_sources(${target} PRIVATE ${out})
endfunction()

# Fuzz builds instrument everything for coverage, so the fuzzers see inside
# the library they drive, not only their own entry point.
if(HALVORINE_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
