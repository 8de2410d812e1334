# Everything comes from Debian's packages (scripts/setup.sh installs them).
# Qt 5.15 or 6: every target links the versionless names (Qt::Core, ...),
# which both provide, so this is the only place that names the version.
if(PLAINSMITH_QT STREQUAL "5")
    set(_qt_minimum 5.15)
elseif(PLAINSMITH_QT STREQUAL "6")
    set(_qt_minimum 6.4)
else()
    message(FATAL_ERROR "PLAINSMITH_QT must be 5 or 6, not '${PLAINSMITH_QT}'")
endif()
set(_qt_components Core Gui Widgets)
if(PLAINSMITH_BUILD_TESTS)
    list(APPEND _qt_components Test)
endif()
# Qt 6 moved the text codecs, which read files in legacy encodings, into its
# compatibility module.
if(PLAINSMITH_QT STREQUAL "6")
    list(APPEND _qt_components Core5Compat)
endif()
find_package(Qt${PLAINSMITH_QT} ${_qt_minimum} REQUIRED COMPONENTS ${_qt_components})
add_library(plainsmith_textcodecs INTERFACE)
if(PLAINSMITH_QT STREQUAL "6")
    target_link_libraries(plainsmith_textcodecs INTERFACE Qt::Core5Compat)
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(LIBCRYPTO REQUIRED IMPORTED_TARGET libcrypto)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
# Guessing the language of a text (LibreOffice's n-gram fingerprints).
pkg_check_modules(EXTTEXTCAT REQUIRED IMPORTED_TARGET libexttextcat)
# OCR of pages without text. Only Tesseract's C header is needed to build:
# the library is loaded when a page first needs it.
pkg_check_modules(TESSERACT REQUIRED tesseract)
# The conversion worker's system-call filter.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    pkg_check_modules(SECCOMP REQUIRED IMPORTED_TARGET libseccomp)
endif()

# Debian ships MuPDF as a static library: link its private dependencies too,
# plus the harfbuzz and freetype that its third-party archive expects.
pkg_check_modules(MUPDF REQUIRED IMPORTED_TARGET GLOBAL mupdf)
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
add_library(MuPDF::MuPDF INTERFACE IMPORTED)
target_include_directories(MuPDF::MuPDF INTERFACE ${MUPDF_STATIC_INCLUDE_DIRS})
target_link_directories(MuPDF::MuPDF INTERFACE ${MUPDF_STATIC_LIBRARY_DIRS})
target_link_libraries(MuPDF::MuPDF INTERFACE ${MUPDF_STATIC_LIBRARIES} PkgConfig::HARFBUZZ PkgConfig::FREETYPE)
