| An AUTO-folder program that treats files the way an ST editor and the
| desktop do, by the names the ST sees: it reads \DOCUMENT.TXT and saves it
| again (Fcreate over it, Fwrite, Fclose), deletes \NOTEBOOK.TXT, opens
| \JOURNAL_.TXT for reading and writing and appends a line. At the end it
| writes \SAVED.TXT: the seven results (D0 of Fopen, Fread, Fcreate, Fwrite,
| Fdelete, Fopen and Fwrite, one long each, big-endian), then the text it read.

| The calls, each leaving GEMDOS's answer in d0.
        .macro  open fn, mode, name     | Fopen or Fcreate(name, mode)
        move.w  #\mode, -(sp)
        pea     \name
        move.w  #\fn, -(sp)
        trap    #1
        addq.l  #8, sp
        .endm
        .macro  rw fn, buffer, length   | Fread or Fwrite(d7, length, buffer)
        pea     \buffer
        move.l  #\length, -(sp)
        move.w  d7, -(sp)
        move.w  #\fn, -(sp)
        trap    #1
        lea     12(sp), sp
        .endm
        .macro  fclose                  | Fclose(d7)
        move.w  d7, -(sp)
        move.w  #0x3E, -(sp)
        trap    #1
        addq.l  #4, sp
        .endm
        .equ    FCREATE, 0x3C
        .equ    FOPEN, 0x3D
        .equ    FREAD, 0x3F
        .equ    FWRITE, 0x40

        .text
start:  lea     results, a4             | a4: next result
        open    FOPEN, 0, document      | read \DOCUMENT.TXT
        move.l  d0, (a4)+
        move.w  d0, d7
        bmi.s   1f
        rw      FREAD, readText, 100
        move.l  d0, (a4)+
        fclose
        bra.s   2f
1:      move.l  d0, (a4)+
2:
        open    FCREATE, 0, document    | the save over it
        move.l  d0, (a4)+
        move.w  d0, d7
        bmi.s   1f
        rw      FWRITE, saved, saved_end-saved
        move.l  d0, (a4)+
        fclose
        bra.s   2f
1:      move.l  d0, (a4)+
2:
        pea     notebook                | Fdelete("\NOTEBOOK.TXT")
        move.w  #0x41, -(sp)
        trap    #1
        addq.l  #6, sp
        move.l  d0, (a4)+

        open    FOPEN, 2, journal       | read/write
        move.l  d0, (a4)+
        move.w  d0, d7
        bmi.s   1f
        move.w  #2, -(sp)               | Fseek(0, handle, from the end)
        move.w  d7, -(sp)
        clr.l   -(sp)
        move.w  #0x42, -(sp)
        trap    #1
        lea     10(sp), sp
        rw      FWRITE, appended, appended_end-appended
        move.l  d0, (a4)+
        fclose
        bra.s   2f
1:      move.l  d0, (a4)+
2:
        open    FCREATE, 0, report
        move.w  d0, d7
        bmi.s   done
        rw      FWRITE, results, readText_end-results
        fclose
done:   clr.w   -(sp)                   | Pterm0
        trap    #1

        .data
document: .asciz "\\DOCUMENT.TXT"
notebook: .asciz "\\NOTEBOOK.TXT"
journal: .asciz "\\JOURNAL_.TXT"
report: .asciz  "\\SAVED.TXT"
saved:  .ascii  "saved by the ST editor\r\n"
saved_end:
appended: .ascii "appended\r\n"
appended_end:
        .even
results: .space 7 * 4
readText: .space 100
readText_end:
