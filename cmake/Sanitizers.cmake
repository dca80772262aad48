if(ZBX_SANITIZE)
    set(ZBX_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
        -fno-omit-frame-pointer)
    add_compile_options(${ZBX_SANITIZER_FLAGS})
    # Line tables are all a sanitizer report needs, and full debug information costs a fifth of
    # each compile.
    add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
    add_link_options(${ZBX_SANITIZER_FLAGS})
    # Every test runs in a process of its own, and a position-independent test binary of this size
    # has millions of relocations for the loader to apply at each start.
    add_link_options(-no-pie)
endif()
