if(ZBX_SANITIZE)
    set(ZBX_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
        -fno-omit-frame-pointer)
    add_compile_options(${ZBX_SANITIZER_FLAGS})
    add_link_options(${ZBX_SANITIZER_FLAGS})
endif()
