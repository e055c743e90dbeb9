| A CPU-heavy 68000 loop for the benchmarks: moves in every addressing mode,
| arithmetic with extend, multiply and divide, logic and shifts, bit tests,
| branches, DBcc loops and subroutine calls, all on a 256-byte table in RAM.
| It never leaves the loop and never faults.

        .text
start:
        lea     0x20000,a5              | data area
        moveq   #0,d7
outer:
        | fill the table with a scrambled pattern
        movea.l a5,a0
        move.w  #63,d0
        move.l  #0x12345678,d1
fill:
        move.l  d1,(a0)+
        rol.l   #3,d1
        eor.l   d0,d1
        dbf     d0,fill

        | checksum with indexed, displaced and byte reads
        movea.l a5,a0
        moveq   #0,d2
        moveq   #0,d3
        move.w  #31,d0
sum:
        move.w  d0,d4
        add.w   d4,d4
        add.w   0(a0,d4.w),d2
        addx.l  d1,d3
        move.b  4(a0),d5
        ext.w   d5
        sub.w   d5,d2
        cmp.w   d2,d3
        bhi.s   1f
        exg     d2,d3
1:      dbf     d0,sum

        | block copy with MOVEM
        movea.l a5,a0
        lea     0x400(a5),a1
        moveq   #7,d0
copy:
        movem.l (a0)+,d1-d4/a2-a3
        movem.l d1-d4/a2-a3,(a1)
        lea     24(a1),a1
        dbf     d0,copy

        | multiply and divide (the divisor is odd, so never zero)
        move.w  d2,d4
        ori.w   #1,d4
        mulu.w  d4,d3
        divu.w  d4,d3
        muls.w  #-3,d2
        move.w  d3,0x200(a5)
        move.l  0x200(a5),d6

        | bit operations and shifts
        btst    #0,d7
        beq.s   2f
        bset    #5,d2
2:      lsr.l   #4,d2
        asl.w   #1,d3
        swap    d6
        tst.l   d6
        bpl.s   3f
        neg.l   d6
3:
        | subroutine calls, relative and absolute
        bsr.s   leaf
        jsr     leaf
        pea     (a5)
        addq.l  #4,sp

        addq.l  #1,d7
        bra     outer

leaf:
        move.l  d2,-(sp)
        neg.l   d2
        not.w   d2
        and.l   #0x00ff00ff,d2
        or.w    d3,d2
        move.l  (sp)+,d2
        rts
