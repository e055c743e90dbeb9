| An AUTO-folder program that writes to drive C: twice: one sector with the
| BIOS (Rwabs of sector 69 with the bytes it has just read there), then a
| file as an application saves one (Fcreate, Fwrite of 16 bytes, Fclose). What each
| call answered goes to \WRITE_C.TXT on the drive it was started from, one
| long each, big-endian: Rwabs, Fcreate, Fwrite, Fclose (an Fcreate that
| failed repeats its error in place of the other two).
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

        move.w  #0, -(sp)               | Fcreate("C:\SAVED.TXT", 0)
        pea     saved
        move.w  #0x3C, -(sp)
        trap    #1
        addq.l  #8, sp
        move.l  d0, (a4)+
        move.w  d0, d7
        bmi.s   failed
        pea     message                 | Fwrite(handle, 16, message)
        move.l  #16, -(sp)
        move.w  d7, -(sp)
        move.w  #0x40, -(sp)
        trap    #1
        lea     12(sp), sp
        move.l  d0, (a4)+
        move.w  d7, -(sp)               | Fclose(handle)
        move.w  #0x3E, -(sp)
        trap    #1
        addq.l  #4, sp
        move.l  d0, (a4)+
        bra.s   report
failed: move.l  d0, (a4)+
        move.l  d0, (a4)+

report: move.w  #0, -(sp)               | Fcreate("\WRITE_C.TXT", 0)
        pea     reportName
        move.w  #0x3C, -(sp)
        trap    #1
        addq.l  #8, sp
        move.w  d0, d7
        bmi.s   done
        pea     results                 | Fwrite(handle, 16, results)
        move.l  #16, -(sp)
        move.w  d7, -(sp)
        move.w  #0x40, -(sp)
        trap    #1
        lea     12(sp), sp
        move.w  d7, -(sp)
        move.w  #0x3E, -(sp)
        trap    #1
        addq.l  #4, sp
done:   clr.w   -(sp)                   | Pterm0
        trap    #1

        .data
saved:      .asciz  "C:\\SAVED.TXT"
reportName: .asciz  "\\WRITE_C.TXT"
message:    .ascii  "saved on drive C"
        .even
        .bss
results:    .ds.l   4
sector:     .ds.b   512
