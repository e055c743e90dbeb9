| An AUTO-folder program that treats files the way an ST editor and the
| desktop do, by the names the ST sees: it reads \DOCUMENT.TXT and saves it
| again (Fcreate over it, Fwrite, Fclose), deletes \NOTEBOOK.TXT, opens
| \JOURNAL_.TXT for reading and writing and appends a line. At the end it
| writes \SAVED.TXT: the seven results (D0 of Fopen, Fread, Fcreate, Fwrite,
| Fdelete, Fopen and Fwrite, one long each, big-endian), then the text it read.
        .text
start:  lea     results, a4             | a4: next result
        move.w  #0, -(sp)               | Fopen("\DOCUMENT.TXT", read)
        pea     document
        move.w  #0x3D, -(sp)
        trap    #1
        addq.l  #8, sp
        move.l  d0, (a4)+
        move.w  d0, d7
        bmi.s   1f
        pea     readText                | Fread(handle, 100, readText)
        move.l  #100, -(sp)
        move.w  d7, -(sp)
        move.w  #0x3F, -(sp)
        trap    #1
        lea     12(sp), sp
        move.l  d0, (a4)+
        move.w  d7, -(sp)               | Fclose(handle)
        move.w  #0x3E, -(sp)
        trap    #1
        addq.l  #4, sp
        bra.s   2f
1:      move.l  d0, (a4)+
2:
        move.w  #0, -(sp)               | Fcreate("\DOCUMENT.TXT", 0): the save
        pea     document
        move.w  #0x3C, -(sp)
        trap    #1
        addq.l  #8, sp
        move.l  d0, (a4)+
        move.w  d0, d7
        bmi.s   1f
        pea     saved                   | Fwrite(handle, length, saved)
        move.l  #saved_end - saved, -(sp)
        move.w  d7, -(sp)
        move.w  #0x40, -(sp)
        trap    #1
        lea     12(sp), sp
        move.l  d0, (a4)+
        move.w  d7, -(sp)               | Fclose(handle)
        move.w  #0x3E, -(sp)
        trap    #1
        addq.l  #4, sp
        bra.s   2f
1:      move.l  d0, (a4)+
2:
        pea     notebook                | Fdelete("\NOTEBOOK.TXT")
        move.w  #0x41, -(sp)
        trap    #1
        addq.l  #6, sp
        move.l  d0, (a4)+

        move.w  #2, -(sp)               | Fopen("\JOURNAL_.TXT", read/write)
        pea     journal
        move.w  #0x3D, -(sp)
        trap    #1
        addq.l  #8, sp
        move.l  d0, (a4)+
        move.w  d0, d7
        bmi.s   1f
        move.w  #2, -(sp)               | Fseek(0, handle, from the end)
        move.w  d7, -(sp)
        clr.l   -(sp)
        move.w  #0x42, -(sp)
        trap    #1
        lea     10(sp), sp
        pea     appended                | Fwrite(handle, length, appended)
        move.l  #appended_end - appended, -(sp)
        move.w  d7, -(sp)
        move.w  #0x40, -(sp)
        trap    #1
        lea     12(sp), sp
        move.l  d0, (a4)+
        move.w  d7, -(sp)               | Fclose(handle)
        move.w  #0x3E, -(sp)
        trap    #1
        addq.l  #4, sp
        bra.s   2f
1:      move.l  d0, (a4)+
2:
        move.w  #0, -(sp)               | Fcreate("\SAVED.TXT", 0)
        pea     report
        move.w  #0x3C, -(sp)
        trap    #1
        addq.l  #8, sp
        move.w  d0, d7
        bmi.s   done
        pea     results                 | Fwrite(handle, results and text, results)
        move.l  #readText_end - results, -(sp)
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
