| Start of a bare program image: every exception vector to one stop, a clear
| BSS, main, then the results' place and length and main's value in low
| memory for the test to read, and STOP.
| Low memory it writes: 0x400 results address, 0x404 length, 0x408 main's
| value, 0x40C -1 when an exception ended the run (else 0) and 0x410 the PC
| that exception stacked.

        .section .text.start,"ax"
        .globl  _start
_start:
        lea     0x100000,%sp
        lea     _fault,%a0
        lea     8,%a1
1:      move.l  %a0,(%a1)+
        cmp.l   #0x400,%a1
        bne.s   1b
        clr.l   0x40C
        lea     __bss_start,%a0
        lea     __bss_end,%a1
2:      cmp.l   %a1,%a0
        beq.s   3f
        clr.b   (%a0)+
        bra.s   2b
3:      jsr     main
        move.l  %d0,0x408
        move.l  #results,0x400
        move.l  result_len,0x404
        stop    #0x2700

| An exception the program did not expect: keep the PC it stacked and stop.
_fault:
        move.l  2(%sp),0x410
        move.l  #-1,0x40C
        stop    #0x2700
