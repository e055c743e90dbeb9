# C test programs, compiled at build time with Debian's m68k cross compiler
# for the 680x0 models and, for reference, natively for the host.
#
# korvalden_c_programs(SET DIR [HOST]) compiles every DIR/*.c with the pieces
# in DIR/support (start file, linker script, result stream, library routines)
# into flat images ${CMAKE_CURRENT_BINARY_DIR}/c-programs/<name>-<cpu>.bin,
# one for each of -m68000, -m68020, -m68030 and -m68040, soft float, linked at
# 0x1000, under the custom target SET. With HOST every program is also built
# for the host and run, which leaves the results it hands back in
# <name>.host.bin. korvalden_use_fixtures(TARGET SET) (M68kFixtures) gives a
# target the folder as KORVALDEN_FIXTURE_DIR.
enable_language(C)
find_program(M68K_GCC m68k-linux-gnu-gcc)
find_program(M68K_OBJCOPY m68k-linux-gnu-objcopy)
set(KORVALDEN_C_CPUS 68000 68020 68030 68040)

function(korvalden_c_programs set dir)
    cmake_parse_arguments(arg "HOST" "" "" ${ARGN})
    if(NOT M68K_GCC OR NOT M68K_OBJCOPY)
        message(FATAL_ERROR "The m68k cross compiler (gcc-m68k-linux-gnu) is needed for the C test programs")
    endif()
    set(out ${CMAKE_CURRENT_BINARY_DIR}/c-programs)
    set_property(GLOBAL PROPERTY ${set}_OUTPUT_DIR ${out})
    set(support ${dir}/support)
    set(pieces ${support}/start.s ${support}/results.c ${support}/runtime.c)
    file(GLOB programs CONFIGURE_DEPENDS ${dir}/*.c)
    set(flags -msoft-float -O2 -ffreestanding -fno-builtin -fno-tree-loop-distribute-patterns
        -fno-pic -fno-asynchronous-unwind-tables -nostdlib -static -I ${support}
        -T ${support}/bare.ld -Wl,--build-id=none -Wl,--no-warn-rwx-segments -Wl,-z,noexecstack)
    set(outputs)
    foreach(src ${programs})
        get_filename_component(name ${src} NAME_WE)
        foreach(cpu ${KORVALDEN_C_CPUS})
            set(image ${out}/${name}-${cpu})
            add_custom_command(
                OUTPUT ${image}.bin
                COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
                COMMAND ${M68K_GCC} -m${cpu} ${flags} -o ${image}.elf ${pieces} ${src}
                COMMAND ${M68K_OBJCOPY} -O binary ${image}.elf ${image}.bin
                DEPENDS ${src} ${pieces} ${support}/results.h ${support}/bare.ld
                COMMENT "Compiling C test program ${name} for the ${cpu}")
            list(APPEND outputs ${image}.bin)
        endforeach()
        if(arg_HOST)
            set(host ${set}_${name}_host)
            add_executable(${host} ${support}/host_main.c ${support}/results.c ${src})
            target_include_directories(${host} PRIVATE ${support})
            set_source_files_properties(${src} PROPERTIES COMPILE_DEFINITIONS main=program_main)
            add_custom_command(
                OUTPUT ${out}/${name}.host.bin
                COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
                COMMAND ${host} ${out}/${name}.host.bin
                DEPENDS ${host}
                COMMENT "Running C test program ${name} on the host")
            list(APPEND outputs ${out}/${name}.host.bin)
        endif()
    endforeach()
    add_custom_target(${set} DEPENDS ${outputs})
endfunction()
