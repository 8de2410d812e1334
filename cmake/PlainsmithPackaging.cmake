# The program's identity as the desktops and package managers see it, and the
# Debian package that CPack builds from the install rules.
set(PLAINSMITH_APP_ID "org.corvinet.Plainsmith")
set(PLAINSMITH_APP_NAME "Plainsmith")
set(PLAINSMITH_COMPANY "Corvinet")
set(PLAINSMITH_COPYRIGHT "Copyright (C) 2022 Corvinet")
set(PLAINSMITH_FILE_DESCRIPTION "Application to convert files (in PDF and DOCX format) into plain text files.")
set(PLAINSMITH_HOMEPAGE "https://corvinet.org/plainsmith")
# The packaged build knows itself by this file in its resource folder.
set(PLAINSMITH_PACKAGED_MARKER "plainsmith.packaged")
set(PLAINSMITH_DATA_DIR "${CMAKE_INSTALL_DATADIR}/plainsmith")

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "plainsmith")
set(CPACK_PACKAGE_VENDOR "${PLAINSMITH_COMPANY}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Converts PDF and DOCX files into plain text files")
# Lines of at most 80 characters, as the package tools show them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Plainsmith turns PDF and Word (DOCX) documents into UTF-8 plain text files\n"
    "in batches. Collect files by dropping them on the window, choosing them or\n"
    "opening a whole folder tree, press Start, and each file becomes NAME.txt in\n"
    "a txt folder beside it. A command-line converter, plainsmith-convert, does\n"
    "the same for scripts.")
set(CPACK_PACKAGE_HOMEPAGE_URL "${PLAINSMITH_HOMEPAGE}")
set(CPACK_PACKAGE_CONTACT "Corvinet <plainsmith@corvinet.org>")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "text")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Corvinet <plainsmith@corvinet.org>")
# The dependencies come from the libraries the executables link (dpkg-shlibdeps);
# the English OCR data is read at run time, so no library names it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Tesseract is loaded only when a page needs OCR, so the shared-library scan
# cannot see it: the program runs without it, and recommends it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libtesseract5, tesseract-ocr-eng, xdg-utils")

include(CPack)
