add_library(dunmere_warnings INTERFACE)
target_compile_options(dunmere_warnings INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
# GCC 12 reports -Wrestrict and -Wmaybe-uninitialized inside libstdc++'s string and variant code at -O2
# and above where nothing overlaps or is uninitialised (known false positives), which would break
# optimised builds under -Werror. Debug builds keep both warnings.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(dunmere_warnings INTERFACE
    $<$<NOT:$<CONFIG:Debug>>:-Wno-restrict -Wno-maybe-uninitialized>)
endif()
if(DUNMERE_WERROR)
  target_compile_options(dunmere_warnings INTERFACE -Werror)
endif()
if(DUNMERE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
