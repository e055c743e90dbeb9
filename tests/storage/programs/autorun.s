| An AUTO-folder program for TOS: writes a file on the drive it was started
| from, with absolute addresses that only work once relocated, then ends.
        .text
start:  move.w  #0, -(sp)               | Fcreate("AUTORAN.TXT", 0)
        move.l  #name, -(sp)
        move.w  #0x3C, -(sp)
        trap    #1
        addq.l  #8, sp
        move.w  d0, d7
        bmi.s   done
        move.l  #message, -(sp)         | Fwrite(handle, length, message)
        move.l  #message_end - message, -(sp)
        move.w  d7, -(sp)
        move.w  #0x40, -(sp)
        trap    #1
        lea     12(sp), sp
        move.w  d7, -(sp)               | Fclose(handle)
        move.w  #0x3E, -(sp)
        trap    #1
        addq.l  #4, sp
done:   clr.w   -(sp)                   | Pterm0
        trap    #1
        .data
name:   .asciz  "\\AUTORAN.TXT"
message: .ascii "ran from the AUTO folder\r\n"
message_end:
        .even
