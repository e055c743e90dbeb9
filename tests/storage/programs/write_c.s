| An AUTO-folder program that writes to drive C: twice: one sector with the
| BIOS (Rwabs of sector 69 with the bytes it has just read there), then a
| file as an application saves one (Fcreate, Fwrite of 16 bytes, Fclose).
| What each call answered goes to \WRITE_C.TXT on the drive it was started
| from, one long each, big-endian: Rwabs, Fcreate, Fwrite, Fclose (an
| Fcreate that failed repeats its error in place of the other two).
        .text
start:  lea     results, a4
        move.w  #2, -(sp)               | Rwabs(0, sector, 1, 69, C:)
        move.w  #69, -(sp)
        move.w  #1, -(sp)
        pea     sector
        clr.w   -(sp)
        move.w  #4, -(sp)
        trap    #13
        lea     14(sp), sp
        move.w  #2, -(sp)               | Rwabs(1, sector, 1, 69, C:)
        move.w  #69, -(sp)
        move.w  #1, -(sp)
        pea     sector
        move.w  #1, -(sp)
        move.w  #4, -(sp)
        trap    #13
        lea     14(sp), sp
        move.l  d0, (a4)+

        lea     saved, a0               | the save on C:
        lea     message, a1
        moveq   #16, d6
        bsr.s   save
        lea     reportName, a0          | the report, its own results aside
        lea     results, a1
        moveq   #16, d6
        lea     unused, a4
        bsr.s   save
        clr.w   -(sp)                   | Pterm0
        trap    #1

| Fcreate of the file named at a0, Fwrite of d6 bytes from a1, Fclose; each
| result goes to (a4)+, an Fcreate that failed repeating its error.
save:   clr.w   -(sp)
        move.l  a0, -(sp)
        move.w  #0x3C, -(sp)
        trap    #1
        addq.l  #8, sp
        move.l  d0, (a4)+
        move.w  d0, d7
        bmi.s   1f
        move.l  a1, -(sp)
        move.l  d6, -(sp)
        move.w  d7, -(sp)
        move.w  #0x40, -(sp)
        trap    #1
        lea     12(sp), sp
        move.l  d0, (a4)+
        move.w  d7, -(sp)
        move.w  #0x3E, -(sp)
        trap    #1
        addq.l  #4, sp
        move.l  d0, (a4)+
        rts
1:      move.l  d0, (a4)+
        move.l  d0, (a4)+
        rts

        .data
saved:      .asciz  "C:\\SAVED.TXT"
reportName: .asciz  "\\WRITE_C.TXT"
message:    .ascii  "saved on drive C"
        .even
        .bss
results:    .ds.l   4
unused:     .ds.l   3
sector:     .ds.b   512
