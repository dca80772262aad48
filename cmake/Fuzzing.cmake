# The fuzz build: everything, JUCE included, is compiled with coverage for libFuzzer and with
# AddressSanitizer and UndefinedBehaviorSanitizer; only the targets in fuzz/ link libFuzzer's main.
if(ZBX_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "ZBX_FUZZ needs clang (libFuzzer): configure with CC=clang CXX=clang++")
    endif()

    set(ZBX_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
        -fno-omit-frame-pointer)
    add_compile_options(${ZBX_FUZZ_FLAGS})
    # Line tables are all a crash report needs, and -O1 keeps the fuzzers fast while compiling the
    # framework a good deal quicker than -O2: the fuzz build is a second full build in CI.
    add_compile_options($<$<CONFIG:RelWithDebInfo>:-O1> $<$<CONFIG:RelWithDebInfo>:-g1>)
    add_link_options(-fsanitize=address,undefined)
endif()
