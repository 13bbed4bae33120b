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

# System libraries the shipped programs load at their first call into each instead of before they
# start. Under Wine the start is measurably shorter so (bench/startup): most of them are first
# called once the dialog exists, and even shell32 and ole32, which the logger and the start of OLE
# need before it, cost less loaded then than mapped by the loader with the program. The delay-load
# import libraries are made at build time from the toolchain's own import libraries.
set(QUENLO_DELAY_LOADED bcrypt crypt32 iphlpapi ole32 oleaut32 shell32 wininet wintrust ws2_32)
if(WIN32)
  set(QUENLO_DELAY_IMPORT_LIBS "")
  foreach(name IN LISTS QUENLO_DELAY_LOADED)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${name}.a
                    OUTPUT_VARIABLE import_lib OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set(delay_lib ${CMAKE_BINARY_DIR}/delay_import/lib${name}_delay.a)
    add_custom_command(OUTPUT ${delay_lib}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/build/make_delay_import_lib.py --nm ${CMAKE_NM}
              --dlltool ${CMAKE_DLLTOOL} --import-lib ${import_lib} --dll ${name}.dll --out ${delay_lib}
      DEPENDS ${CMAKE_SOURCE_DIR}/tools/build/make_delay_import_lib.py ${import_lib}
      VERBATIM)
    list(APPEND QUENLO_DELAY_IMPORT_LIBS ${delay_lib})
  endforeach()
  add_custom_target(quenlo_delay_imports DEPENDS ${QUENLO_DELAY_IMPORT_LIBS})
endif()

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
  # Right after the program's code library on the link line (named here again for that), so
  # that its calls into these libraries take the delay-load imports, not the ordinary ones
  # that follow.
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src/app/delay_load.cpp)
  target_link_libraries(${target} PRIVATE quenlo_product ${QUENLO_DELAY_IMPORT_LIBS})
  add_dependencies(${target} quenlo_delay_imports)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${QUENLO_DELAY_IMPORT_LIBS})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/build/set_load_config.py
            $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.map
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/build/check_delay_imports.py
            $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.map
    VERBATIM)
endfunction()

option(QUENLO_NATIVE_SANITIZE "Build the native modules and tests with AddressSanitizer and UBSan" ON)
if(NOT WIN32 AND QUENLO_NATIVE_SANITIZE)
  add_compile_options(${QUENLO_SANITIZE})
  add_link_options(${QUENLO_SANITIZE})
endif()
