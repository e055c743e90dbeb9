# 68000 test programs, assembled at build time with Debian's m68k binutils.
#
# korvalden_m68k_fixtures(SET DIR) assembles every DIR/*.s into a flat binary
# ${CMAKE_CURRENT_BINARY_DIR}/fixtures/<name>.bin and an ELF file <name>.elf
# next to it, under the custom target SET. A source links at 0x10000 unless a
# line of it reads "| origin 0xNNNN". Registers may be written with or
# without the % prefix. Pieces that several programs share are DIR/*.inc,
# taken in with .include.
# korvalden_use_fixtures(TARGET SET) makes TARGET depend on them and gives it
# the definition KORVALDEN_FIXTURE_DIR with the output folder.
find_program(M68K_AS m68k-linux-gnu-as)
find_program(M68K_LD m68k-linux-gnu-ld)
find_program(M68K_OBJCOPY m68k-linux-gnu-objcopy)

function(korvalden_m68k_fixtures set dir)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/fixtures)
    set_property(GLOBAL PROPERTY ${set}_OUTPUT_DIR ${out})
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.s)
    file(GLOB includes CONFIGURE_DEPENDS ${dir}/*.inc)
    set(outputs)
    if(sources AND (NOT M68K_AS OR NOT M68K_LD OR NOT M68K_OBJCOPY))
        message(FATAL_ERROR "The m68k binutils (binutils-m68k-linux-gnu) are needed for the test programs")
    endif()
    foreach(src ${sources})
        get_filename_component(name ${src} NAME_WE)
        set(origin 0x10000)
        file(STRINGS ${src} origin_line REGEX "^\\| origin 0x[0-9A-Fa-f]+")
        if(origin_line)
            string(REGEX REPLACE "^\\| origin (0x[0-9A-Fa-f]+).*" "\\1" origin "${origin_line}")
        endif()
        add_custom_command(
            OUTPUT ${out}/${name}.bin ${out}/${name}.elf
            COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
            COMMAND ${M68K_AS} -m68000 --register-prefix-optional -I ${dir} -o ${out}/${name}.o ${src}
            COMMAND ${M68K_LD} -Ttext=${origin} -e ${origin} -o ${out}/${name}.elf ${out}/${name}.o
            COMMAND ${M68K_OBJCOPY} -O binary ${out}/${name}.elf ${out}/${name}.bin
            DEPENDS ${src} ${includes}
            COMMENT "Assembling 68000 test program ${name}")
        list(APPEND outputs ${out}/${name}.bin)
    endforeach()
    add_custom_target(${set} DEPENDS ${outputs})
endfunction()

function(korvalden_use_fixtures target set)
    get_property(out GLOBAL PROPERTY ${set}_OUTPUT_DIR)
    target_compile_definitions(${target} PRIVATE KORVALDEN_FIXTURE_DIR="${out}")
    add_dependencies(${target} ${set})
endfunction()
