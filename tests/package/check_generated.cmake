# Checks the Windows version resource and the macOS Info.plist generated at
# configure time: neither can be built here, so their values are read back.
# Usage: cmake -DGENERATED_DIR=<build>/share -P check_generated.cmake

set(_failures "")
function(expect file pattern)
    file(READ "${GENERATED_DIR}/${file}" _text)
    string(FIND "${_text}" "${pattern}" _at)
    if(_at EQUAL -1)
        set(_failures "${_failures}\n  ${file} lacks: ${pattern}" PARENT_SCOPE)
    endif()
endfunction()

set(_description "Application to convert files (in PDF and DOCX format) into plain text files.")
expect(plainsmith.rc "FILEVERSION 2,0,2,0")
expect(plainsmith.rc "PRODUCTVERSION 2,0,2,0")
expect(plainsmith.rc "FILETYPE VFT_APP")
expect(plainsmith.rc "BLOCK \"040904B0\"")
expect(plainsmith.rc "VALUE \"Translation\", 0x0409, 1200")
expect(plainsmith.rc "VALUE \"FileVersion\", \"2.0.2.0\"")
expect(plainsmith.rc "VALUE \"ProductVersion\", \"2.0.2.0\"")
expect(plainsmith.rc "VALUE \"FileDescription\", \"${_description}\"")
expect(plainsmith.rc "VALUE \"InternalName\", \"Plainsmith\"")
expect(plainsmith.rc "VALUE \"ProductName\", \"Plainsmith\"")
expect(plainsmith.rc "VALUE \"OriginalFilename\", \"Plainsmith.exe\"")
expect(plainsmith.rc "VALUE \"CompanyName\", \"Corvinet\"")
expect(plainsmith.rc "VALUE \"LegalCopyright\", \"Copyright (C) 2022 Corvinet\"")

expect(Info.plist "<key>CFBundleIdentifier</key>\n    <string>org.corvinet.Plainsmith</string>")
expect(Info.plist "<key>CFBundleName</key>\n    <string>Plainsmith</string>")
expect(Info.plist "<key>CFBundleExecutable</key>\n    <string>Plainsmith</string>")
expect(Info.plist "<key>CFBundleShortVersionString</key>\n    <string>2.0.2</string>")
expect(Info.plist "<key>CFBundleVersion</key>\n    <string>2.0.2.0</string>")
expect(Info.plist "<key>CFBundleGetInfoString</key>\n    <string>${_description}</string>")
expect(Info.plist "<key>NSHumanReadableCopyright</key>\n    <string>Copyright (C) 2022 Corvinet</string>")

# Nothing left unreplaced in either file.
foreach(_file plainsmith.rc Info.plist)
    file(READ "${GENERATED_DIR}/${_file}" _text)
    if(_text MATCHES "@[A-Za-z_]+@")
        set(_failures "${_failures}\n  ${_file} holds an unreplaced ${CMAKE_MATCH_0}")
    endif()
endforeach()

if(_failures)
    message(FATAL_ERROR "generated files are wrong:${_failures}")
endif()
