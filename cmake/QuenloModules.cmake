# Helpers that keep each subsystem's CMakeLists to a list of its files.
#
#   quenlo_sources(PORTABLE a.cpp WINDOWS b.cpp NATIVE c.cpp)
#     PORTABLE files build everywhere, WINDOWS files only in the cross build, NATIVE files only
#     in the native build (stand-ins for what is Windows code there).
#   quenlo_tests(PORTABLE a_test.cpp WINDOWS b_test.cpp)
#     Portable tests run natively and under Wine; Windows tests only under Wine.

function(_quenlo_pick out)
  cmake_parse_arguments(ARG "" "" "PORTABLE;WINDOWS;NATIVE" ${ARGN})
  set(files ${ARG_PORTABLE})
  if(WIN32)
    list(APPEND files ${ARG_WINDOWS})
  else()
    list(APPEND files ${ARG_NATIVE})
  endif()
  set(resolved "")
  foreach(f IN LISTS files)
    list(APPEND resolved ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  endforeach()
  set(${out} ${resolved} PARENT_SCOPE)
endfunction()

function(quenlo_sources)
  _quenlo_pick(files ${ARGN})
  target_sources(quenlo_core PRIVATE ${files})
endfunction()

function(quenlo_tests)
  _quenlo_pick(files ${ARGN})
  target_sources(quenlo_tests PRIVATE ${files})
endfunction()

set(QUENLO_SANITIZE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)

# Warnings are errors in the project's own code; size options apply to what ships.
function(quenlo_own_code target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-missing-field-initializers)
  if(WIN32)
    target_compile_options(${target} PRIVATE -ffunction-sections)
  endif()
endfunction()

# What only the shipped programs are built from: compiled for link-time optimisation and
# without run-time type information, which the program never asks for (the tests' mocks, which
# need it, derive from the interfaces of the plain library).
function(quenlo_product_code target)
  target_compile_options(${target} PRIVATE -flto -fno-rtti)
endfunction()

function(quenlo_product_binary target)
  quenlo_product_code(${target})
  # The load configuration is found by the linker by name only: keep section collection off it.
  # The optimisation at link time works on the whole program at once: split into parts, the
  # toolchain's compiler fails on the program (an internal error when a part refers to a
  # function of another).
  target_link_options(${target} PRIVATE -static -municode -mwindows -Wl,--gc-sections -s
                      -Wl,--require-defined=__load_config_used -Wl,-Map=$<TARGET_FILE:${target}>.map
                      -Wl,--dynamicbase -Wl,--nxcompat
                      -flto -flto-partition=one -ffunction-sections)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/build/set_load_config.py
            $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.map
    VERBATIM)
endfunction()

option(QUENLO_NATIVE_SANITIZE "Build the native modules and tests with AddressSanitizer and UBSan" ON)
if(NOT WIN32 AND QUENLO_NATIVE_SANITIZE)
  add_compile_options(${QUENLO_SANITIZE})
  add_link_options(${QUENLO_SANITIZE})
endif()
