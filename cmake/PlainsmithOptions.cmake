# One interface target carries the language level, warnings, Qt defines and
# sanitizer flags; every target of the project links it.
add_library(plainsmith_options INTERFACE)
target_compile_features(plainsmith_options INTERFACE cxx_std_17)
set(CMAKE_CXX_EXTENSIONS OFF)

target_compile_options(plainsmith_options INTERFACE -Wall -Wextra)
if(PLAINSMITH_WERROR)
    target_compile_options(plainsmith_options INTERFACE -Werror)
endif()

target_compile_definitions(plainsmith_options INTERFACE
    QT_NO_CAST_TO_ASCII
    QT_NO_URL_CAST_FROM_STRING
    QT_USE_QSTRINGBUILDER
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_DISABLE_DEPRECATED_BEFORE=0x050F00)

if(PLAINSMITH_SANITIZE)
    set(_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_compile_options(plainsmith_options INTERFACE ${_sanitizers})
    target_link_options(plainsmith_options INTERFACE ${_sanitizers})
endif()
