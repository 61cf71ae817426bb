# The set-up every libFuzzer project of this tree shares: clang only, the sanitizers given (address
# always, plus those in ARGN), and the whole tree below ROOT built as a subproject with its tests,
# benchmarks and warnings-as-errors off.
macro(qw_fuzz_project root)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "The fuzz target needs clang (libFuzzer): configure with CXX=clang++")
    endif()
    set(QW_BUILD_TESTS OFF CACHE BOOL "" FORCE)
    set(QW_BUILD_BENCH OFF CACHE BOOL "" FORCE)
    set(QW_WERROR OFF CACHE BOOL "" FORCE)
    string(JOIN "," qw_fuzz_sanitizers address ${ARGN})
    add_compile_options(-fsanitize=fuzzer-no-link,${qw_fuzz_sanitizers} -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${qw_fuzz_sanitizers})
    # The modules name their include folder from the top-level source folder, which is the fuzz
    # project's own here.
    include_directories("${root}/src")
    add_subdirectory("${root}" quillwort EXCLUDE_FROM_ALL)
endmacro()
