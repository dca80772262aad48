# The JUCE modules are compiled once, into zembrax_juce, and every target links that library.
# One set of options holds for all of them, so every translation unit sees the same JUCE.
add_library(zembrax_juce STATIC)

target_link_libraries(zembrax_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_dsp
        juce::juce_recommended_config_flags
    PUBLIC
        PkgConfig::ZBX_SYSTEM_CODECS)

target_compile_definitions(zembrax_juce PUBLIC
    JUCE_JACK=1
    JUCE_ALSA=1
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

# The name each of the console's devices registers with JACK under, as a patchbay shows it
# ("Zembrax", "Zembrax input", "Zembrax cue"; "-01" added for a second console). Only the JACK
# device type reads it, so it is given to that one module's source alone and every other part of
# the framework stays as it was built.
get_target_property(ZBX_AUDIO_DEVICES_SOURCES juce::juce_audio_devices INTERFACE_SOURCES)
foreach(source IN LISTS ZBX_AUDIO_DEVICES_SOURCES)
    if(source MATCHES "juce_audio_devices\\.cpp$")
        set_property(SOURCE "${source}" APPEND PROPERTY COMPILE_DEFINITIONS "JUCE_JACK_CLIENT_NAME=::JackClientName::own")
        set_property(SOURCE "${source}" APPEND PROPERTY COMPILE_OPTIONS
            -include ${PROJECT_SOURCE_DIR}/Source/platform/JackClientName.h)
    endif()
endforeach()
# Every chooser is the framework's own list, drawn by the console, even where zenity or kdialog is
# installed: the framework reads those programs' answers without checking that they are UTF-8, so
# a chosen file named by other bytes could corrupt its strings, and the choosers then also look,
# take typed paths and keep the keyboard the same way on every desktop.
get_target_property(ZBX_GUI_BASICS_SOURCES juce::juce_gui_basics INTERFACE_SOURCES)
foreach(source IN LISTS ZBX_GUI_BASICS_SOURCES)
    if(source MATCHES "juce_gui_basics\\.cpp$")
        set_property(SOURCE "${source}" APPEND PROPERTY COMPILE_DEFINITIONS "JUCE_DISABLE_NATIVE_FILECHOOSERS=1")
    endif()
endforeach()
# Its answer is built into the framework's library, so that every program linking the JACK device
# finds it, whichever of the console's own parts it takes.
target_sources(zembrax_juce PRIVATE ${PROJECT_SOURCE_DIR}/Source/platform/JackClientName.cpp)

# The modules are linked privately, so their include folders and definitions are handed on here.
target_include_directories(zembrax_juce INTERFACE
    $<TARGET_PROPERTY:zembrax_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(zembrax_juce INTERFACE
    $<TARGET_PROPERTY:zembrax_juce,COMPILE_DEFINITIONS>)

# The framework's own undefined behaviour is not ours to mend (its FLAC reader, for one, scales
# samples by left-shifting negative values), and instrumenting its modules for every check costs two
# fifths of their compile, twice in CI. AddressSanitizer stays on, and the framework's inline code
# is still checked wherever our sources use it.
if(ZBX_SANITIZE OR ZBX_FUZZ)
    target_compile_options(zembrax_juce PRIVATE -fno-sanitize=undefined)
endif()
