| An AUTO-folder program for the hard-disk drives C: and D:. It lists C:\,
| reads C:\HELLO.TXT, writes D:\WRITTEN.TXT, then waits for a key (the test
| ejects D: meanwhile) and tries D: again. What it saw goes to \HDD.TXT on
| the boot drive, one line each:
|   DIR <name>            every file of C:\
|   READ <text>           what C:\HELLO.TXT holds (up to its first CR)
|   WRITE <n>             Fcreate, Fwrite and Fclose on D: (8 hex digits each)
|   AFTER <n> <n> <n>     Fopen of D:\WRITTEN.TXT, Fcreate of D:\AFTER.TXT
|                         and Fclose (or the Fcreate's error again)
        .text
start:  lea     report, a4              | a4: end of the report so far
        pea     dta                     | Fsetdta(dta)
        move.w  #0x1A, -(sp)
        trap    #1
        addq.l  #6, sp

        move.w  #0, -(sp)               | Fsfirst("C:\*.*", 0)
        pea     pattern
        move.w  #0x4E, -(sp)
        trap    #1
        addq.l  #8, sp
list:   tst.l   d0
        bmi.s   listed
        lea     dirTag, a0
        bsr     text
        lea     dta+30, a0
        bsr     text
        bsr     newline
        move.w  #0x4F, -(sp)            | Fsnext
        trap    #1
        addq.l  #2, sp
        bra.s   list
listed:
        move.w  #0, -(sp)               | Fopen("C:\HELLO.TXT", read)
        pea     hello
        move.w  #0x3D, -(sp)
        trap    #1
        addq.l  #8, sp
        move.w  d0, d7
        bmi.s   readDone
        pea     buffer                  | Fread(handle, 200, buffer)
        move.l  #200, -(sp)
        move.w  d7, -(sp)
        move.w  #0x3F, -(sp)
        trap    #1
        lea     12(sp), sp
        lea     buffer, a0
        tst.l   d0
        bmi.s   1f
        clr.b   (a0, d0.l)
1:      move.l  a0, a3
        lea     readTag, a0
        bsr     text
        move.l  a3, a0
        bsr     line
        move.w  d7, -(sp)               | Fclose(handle)
        move.w  #0x3E, -(sp)
        trap    #1
        addq.l  #4, sp
readDone:
        lea     writeTag, a0
        bsr     text
        lea     written, a0
        lea     message, a1
        moveq   #message_end - message, d6
        bsr     writeFile
        bsr     newline

        move.w  #2, -(sp)               | Bconin(console): the test ejects D: first
        move.w  #2, -(sp)
        trap    #13
        addq.l  #4, sp

        lea     afterTag, a0
        bsr     text
        move.w  #0, -(sp)               | Fopen("D:\WRITTEN.TXT", read)
        pea     written
        move.w  #0x3D, -(sp)
        trap    #1
        addq.l  #8, sp
        bsr     number
        tst.l   d0
        bmi.s   1f
        move.w  d0, -(sp)
        move.w  #0x3E, -(sp)
        trap    #1
        addq.l  #4, sp
1:      move.w  #0, -(sp)               | Fcreate("D:\AFTER.TXT", 0)
        pea     after
        move.w  #0x3C, -(sp)
        trap    #1
        addq.l  #8, sp
        bsr     number
        tst.l   d0
        bmi.s   2f
        move.w  d0, -(sp)               | Fclose(handle)
        move.w  #0x3E, -(sp)
        trap    #1
        addq.l  #4, sp
2:      bsr     number
        bsr     newline

        move.w  #0, -(sp)               | Fcreate("\HDD.TXT", 0) on the boot drive
        pea     reportName
        move.w  #0x3C, -(sp)
        trap    #1
        addq.l  #8, sp
        move.w  d0, d7
        bmi.s   done
        pea     report                  | Fwrite(handle, length, report)
        move.l  a4, d0
        sub.l   #report, d0
        move.l  d0, -(sp)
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

| Fcreate, Fwrite and Fclose of the file named at a0 with d6 bytes from a1;
| each result goes to the report as a number.
writeFile:
        move.l  a1, a3
        move.w  #0, -(sp)
        move.l  a0, -(sp)
        move.w  #0x3C, -(sp)
        trap    #1
        addq.l  #8, sp
        bsr.s   number
        move.w  d0, d7
        bmi.s   1f
        move.l  a3, -(sp)
        move.l  d6, -(sp)
        move.w  d7, -(sp)
        move.w  #0x40, -(sp)
        trap    #1
        lea     12(sp), sp
        bsr.s   number
        move.w  d7, -(sp)
        move.w  #0x3E, -(sp)
        trap    #1
        addq.l  #4, sp
        bsr.s   number
1:      rts

| Appends a blank and d0 as eight hex digits; keeps d0.
number: move.b  #' ', (a4)+
        move.l  d0, d1
        moveq   #7, d2
1:      rol.l   #4, d1
        move.b  d1, d3
        and.b   #15, d3
        add.b   #'0', d3
        cmp.b   #'9', d3
        bls.s   2f
        addq.b  #7, d3
2:      move.b  d3, (a4)+
        dbra    d2, 1b
        rts

| Appends the text at a0 up to its NUL (text) or its first CR (line, with CR LF).
text:   move.b  (a0)+, d1
        beq.s   1f
        move.b  d1, (a4)+
        bra.s   text
1:      rts
line:   move.b  (a0)+, d1
        beq.s   newline
        cmp.b   #13, d1
        beq.s   newline
        move.b  d1, (a4)+
        bra.s   line
newline:
        move.b  #13, (a4)+
        move.b  #10, (a4)+
        rts

        .data
pattern:    .asciz  "C:\\*.*"
hello:      .asciz  "C:\\HELLO.TXT"
written:    .asciz  "D:\\WRITTEN.TXT"
after:      .asciz  "D:\\AFTER.TXT"
reportName: .asciz  "\\HDD.TXT"
dirTag:     .asciz  "DIR "
readTag:    .asciz  "READ "
writeTag:   .asciz  "WRITE"
afterTag:   .asciz  "AFTER"
message:    .ascii  "written by the guest on D:\r\n"
message_end:
        .even
        .bss
dta:    .ds.b   44
buffer: .ds.b   202
report: .ds.b   2048
