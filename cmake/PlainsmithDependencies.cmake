# Everything comes from Debian's packages (scripts/setup.sh installs them).
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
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
