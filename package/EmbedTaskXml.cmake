# Writes package/vorla-task.xml into a header of the installer's custom
# actions, so that the definition the installer registers is the one packaged
# in the MSI itself, never a file in INSTALLDIR, which the task's account may
# change. vorla-task.xml stays the one source of it.
#   cmake -DIN=<vorla-task.xml> -DOUT=<header> -P EmbedTaskXml.cmake
cmake_minimum_required(VERSION 3.25)
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" digits)
if(digits EQUAL 0)
    message(FATAL_ERROR "${IN} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
# Sixteen bytes a line.
string(REGEX REPLACE "(('[^']+',){16})" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUT}.new
     "// Made from vorla-task.xml when the installer is built; not to be edited.\n"
     "#pragma once\n"
     "inline constexpr char kTaskTemplate[] = {\n    ${bytes}'\\0'};\n")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
