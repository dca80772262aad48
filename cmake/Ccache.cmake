# ccache shares compiled objects between build folders and work trees: paths under the source
# folder are hashed relative to it, and the working directory is left out of the hash. The
# precompiled headers are cached too, which needs the sloppiness below.
find_program(ZBX_CCACHE ccache)
if(ZBX_CCACHE)
    set(ZBX_LAUNCHER ${CMAKE_COMMAND} -E env
        CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=time_macros,pch_defines,include_file_mtime,include_file_ctime
        ${ZBX_CCACHE})
    set(CMAKE_C_COMPILER_LAUNCHER ${ZBX_LAUNCHER})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${ZBX_LAUNCHER})
endif()
