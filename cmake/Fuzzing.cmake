# The fuzz build: everything, JUCE included, is compiled with coverage for libFuzzer and with
# AddressSanitizer and UndefinedBehaviorSanitizer; only the targets in fuzz/ link libFuzzer's main.
if(ZBX_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "ZBX_FUZZ needs clang (libFuzzer): configure with CC=clang CXX=clang++")
    endif()

    set(ZBX_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
        -fno-omit-frame-pointer)
    add_compile_options(${ZBX_FUZZ_FLAGS})
    add_link_options(-fsanitize=address,undefined)
endif()
