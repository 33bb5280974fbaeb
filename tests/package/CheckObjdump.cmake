# What the binutils see in the packaged program: a 32-bit x86 PE image for the
# Windows GUI subsystem that may be loaded at any address and runs no data.
#   cmake -DOBJDUMP=... -DFILE=... -P CheckObjdump.cmake
foreach(option -f -p)
    execute_process(COMMAND ${OBJDUMP} ${option} ${FILE} RESULT_VARIABLE rc OUTPUT_VARIABLE dump${option})
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${OBJDUMP} ${option} ${FILE} failed")
    endif()
endforeach()

set(failures)
# A function, not a macro: a macro would expand the escapes of the pattern a second time.
function(expect dump regex what)
    if(NOT "${${dump}}" MATCHES "${regex}")
        set(failures ${failures} "${what}" PARENT_SCOPE)
    endif()
endfunction()
expect(dump-f "file format pei-i386" "file format pei-i386")
expect(dump-f "architecture: i386[,\n]" "architecture i386")
expect(dump-f "EXEC_P" "flagged as an executable")
expect(dump-p "Magic[ \t]+010b[ \t]+\\(PE32\\)" "PE32 optional header (magic 010b)")
expect(dump-p "Subsystem[ \t]+00000002[ \t]+\\(Windows GUI\\)" "subsystem Windows GUI")
expect(dump-p "\n[ \t]+DYNAMIC_BASE\n" "DYNAMIC_BASE")
expect(dump-p "\n[ \t]+NX_COMPAT\n" "NX_COMPAT")
# Resource types, the first level of the resource directory: 3 icon, 14 icon group, 16 version.
expect(dump-p "\n[0-9a-f]+   Entry: ID: 0x000003," "an icon resource")
expect(dump-p "\n[0-9a-f]+   Entry: ID: 0x00000e," "an icon group resource")
expect(dump-p "\n[0-9a-f]+   Entry: ID: 0x000010," "a version resource")
if(failures)
    list(JOIN failures "; " text)
    message(FATAL_ERROR "${FILE}: missing ${text}\n--- objdump -f:\n${dump-f}")
endif()
