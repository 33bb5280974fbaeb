# Writes the package's CHANGELOG.txt from CHANGELOG.md, for Notepad: the same
# text with CRLF line ends. The changelog is plain ASCII already; a byte
# outside it fails here rather than showing garbled in Notepad.
#   cmake -DCHANGELOG=.../CHANGELOG.md -DOUT=.../CHANGELOG.txt -P ChangelogText.cmake
cmake_minimum_required(VERSION 3.25)

file(READ "${CHANGELOG}" text)
if(NOT text MATCHES "^[\n\r -~]*$")
    message(FATAL_ERROR "${CHANGELOG} holds a character outside ASCII")
endif()
string(REPLACE "\r" "" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
