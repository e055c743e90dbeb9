| An AUTO-folder program that keeps directory searches of the host folder
| (C:) and of the floppy (A:) open at once, on one DTA and on several, and
| through a child process of its own (itself, started with a command line),
| as the desktop and file selectors do. Each name found goes to a report
| line "<tag> <name>", the end of a search to "<tag> end <d0 in hex>":
|   C1, A1   Fsfirst C:\*.* and then Fsfirst A:\*.* on the same DTA, the
|            latter to its end
|   C2, A3   C:\*.* on a second DTA and A:\*.* on a third, their Fsnext
|            calls taking turns, three rounds
|   C4       C:\*.* on the second DTA, left open while the child runs, then
|            to its end
| The child (K1, K2: C:\*.* and then A:\*.* on its own DTA, the latter to
| its end) writes C:\CHILD.TXT; the parent C:\SEARCHES.TXT, last.
        .equ    FSETDTA, 0x1A
        .equ    FSFIRST, 0x4E
        .equ    FSNEXT, 0x4F

        .macro  gemdos fn, pop          | the call, then pop bytes off the stack
        move.w  #\fn, -(sp)
        trap    #1
        lea     \pop(sp), sp
        .endm
        .macro  setdta dta
        pea     \dta
        gemdos  FSETDTA, 6
        .endm
        .macro  first spec              | Fsfirst(spec, files only)
        clr.w   -(sp)
        pea     \spec
        gemdos  FSFIRST, 8
        .endm
        .macro  next
        gemdos  FSNEXT, 2
        .endm

        .text
start:  move.l  4(sp), a5               | a5: the basepage
        lea     stackTop, sp            | its own stack, then the TPA given
        move.l  12(a5), d0              | back down to the program itself,
        add.l   20(a5), d0              | so that TOS has room for the child
        add.l   28(a5), d0
        add.l   #256, d0
        move.l  d0, -(sp)               | Mshrink(0, basepage, size)
        move.l  a5, -(sp)
        clr.w   -(sp)
        gemdos  0x4A, 12
        lea     report, a4              | a4: end of the report so far
        tst.b   128(a5)
        bne     child

        setdta  dta1
        first   specC
        lea     tagC1, a2
        bsr     found
        first   specA
        lea     tagA1, a2
        bsr     toEnd

        setdta  dta2
        first   specC
        lea     tagC2, a2
        bsr     found
        setdta  dta3
        first   specA
        lea     tagA3, a2
        bsr     found
        moveq   #2, d6
1:      setdta  dta2
        next
        lea     tagC2, a2
        bsr     found
        setdta  dta3
        next
        lea     tagA3, a2
        bsr     found
        dbra    d6, 1b

        setdta  dta2
        first   specC
        lea     tagC4, a2
        bsr     found
        clr.l   -(sp)                   | Pexec(0, self, "x", no environment)
        pea     tail
        pea     self
        clr.w   -(sp)
        gemdos  0x4B, 16
        setdta  dta2
        next
        lea     tagC4, a2
        bsr     toEnd
        lea     reportName, a0
        bra.s   save

child:  first   specC                   | on the DTA TOS gave the child
        lea     tagK1, a2
        bsr     found
        first   specA
        lea     tagK2, a2
        bsr     toEnd
        lea     childName, a0

| Writes the report to the file named at a0, then ends.
save:   clr.w   -(sp)                   | Fcreate(a0, 0)
        move.l  a0, -(sp)
        gemdos  0x3C, 8
        move.w  d0, d7
        bmi.s   done
        pea     report                  | Fwrite(handle, length, report)
        move.l  a4, d0
        sub.l   #report, d0
        move.l  d0, -(sp)
        move.w  d7, -(sp)
        gemdos  0x40, 12
        move.w  d7, -(sp)               | Fclose(handle)
        gemdos  0x3E, 4
done:   clr.w   -(sp)                   | Pterm0
        trap    #1

| Reports the entry the last call put in the DTA, or the search's end when
| d0 is not 0; keeps d0.
found:  move.l  a2, a0
        bsr     text
        tst.l   d0
        bne.s   1f
        gemdos  0x2F, 2                 | Fgetdta
        move.l  d0, a0
        lea     30(a0), a0
        moveq   #0, d0
        bsr     text
        bra.s   newline
1:      lea     endTag, a0
        bsr     text
        bsr     number
        bra.s   newline

| Reports the entry found, then each one Fsnext finds, and the end.
toEnd:  bsr.s   found
        tst.l   d0
        bne.s   1f
        next
        bra.s   toEnd
1:      rts

| Appends d0 as eight hex digits; keeps d0.
number: move.l  d0, d1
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

| Appends the text at a0 up to its NUL.
text:   move.b  (a0)+, d1
        beq.s   1f
        move.b  d1, (a4)+
        bra.s   text
1:      rts
newline:
        move.b  #13, (a4)+
        move.b  #10, (a4)+
        rts

        .data
specC:      .asciz  "C:\\*.*"
specA:      .asciz  "A:\\*.*"
self:       .asciz  "C:\\AUTO\\SEARCHES.PRG"
tail:       .byte   1
            .asciz  "x"
reportName: .asciz  "C:\\SEARCHES.TXT"
childName:  .asciz  "C:\\CHILD.TXT"
tagC1:      .asciz  "C1 "
tagA1:      .asciz  "A1 "
tagC2:      .asciz  "C2 "
tagA3:      .asciz  "A3 "
tagC4:      .asciz  "C4 "
tagK1:      .asciz  "K1 "
tagK2:      .asciz  "K2 "
endTag:     .asciz  "end "
        .even
        .bss
dta1:   .ds.b   44
dta2:   .ds.b   44
dta3:   .ds.b   44
report: .ds.b   1024
        .ds.b   1024
stackTop:
