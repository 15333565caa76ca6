# One place for the language standard, the warnings and Qt's strictness: every target links this.
add_library(marlinde_options INTERFACE)
target_compile_features(marlinde_options INTERFACE cxx_std_20)
set_target_properties(marlinde_options PROPERTIES INTERFACE_CXX_EXTENSIONS OFF)

if(MSVC)
    target_compile_options(marlinde_options INTERFACE /W4 /utf-8 /permissive-)
    if(MARLINDE_WERROR)
        target_compile_options(marlinde_options INTERFACE /WX)
    endif()
else()
    target_compile_options(marlinde_options INTERFACE
        -Wall -Wextra -pedantic -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual)
    if(MARLINDE_WERROR)
        target_compile_options(marlinde_options INTERFACE -Werror)
    endif()
endif()

# Any report stops the process: a finding never scrolls past as a warning in a green run.
if(MARLINDE_SANITIZE)
    if(MSVC)
        message(FATAL_ERROR "MARLINDE_SANITIZE needs gcc or clang")
    endif()
    set(marlinde_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_compile_options(marlinde_options INTERFACE ${marlinde_sanitizers})
    target_link_options(marlinde_options INTERFACE ${marlinde_sanitizers})
endif()

target_compile_definitions(marlinde_options INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_CAST_FROM_BYTEARRAY
    QT_USE_QSTRINGBUILDER
    QT_NO_KEYWORDS
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    $<$<CONFIG:Debug>:QT_FORCE_ASSERTS>
    $<$<CONFIG:Debug>:_GLIBCXX_ASSERTIONS>)

# RapidJSON ships a config file with include directories but no imported target.
if(NOT TARGET marlinde_rapidjson)
    add_library(marlinde_rapidjson INTERFACE)
    target_include_directories(marlinde_rapidjson SYSTEM INTERFACE ${RAPIDJSON_INCLUDE_DIRS} ${RapidJSON_INCLUDE_DIRS})
    target_compile_definitions(marlinde_rapidjson INTERFACE RAPIDJSON_HAS_STDSTRING=1)
endif()
