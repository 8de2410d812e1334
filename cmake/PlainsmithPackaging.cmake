# The program's identity as the desktops and package managers see it.
set(PLAINSMITH_APP_ID "org.corvinet.Plainsmith")
set(PLAINSMITH_APP_NAME "Plainsmith")
set(PLAINSMITH_COMPANY "Corvinet")
set(PLAINSMITH_COPYRIGHT "Copyright (C) 2022 Corvinet")
set(PLAINSMITH_FILE_DESCRIPTION "Application to convert files (in PDF and DOCX format) into plain text files.")
set(PLAINSMITH_HOMEPAGE "https://corvinet.org/plainsmith")
# The packaged build knows itself by this file in its resource folder.
set(PLAINSMITH_PACKAGED_MARKER "plainsmith.packaged")
set(PLAINSMITH_DATA_DIR "${CMAKE_INSTALL_DATADIR}/plainsmith")

