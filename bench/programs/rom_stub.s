| origin 0xFC0000
| A minimal ROM for the machine benchmark: a TOS-like header, then copy the
| program that follows the stub at ROM offset 0x400 to RAM at 0x10000 and run
| it there, so it pays the RAM slot waits a real program pays.

        .text
rom:
        bra.s   start
        .word   0x0104                  | version as TOS 1.04: mapped at 0xFC0000
        .long   start                   | reset PC
        .long   rom                     | OS base
        .fill   0x30-12,1,0
start:
        move.w  #0x2700,sr
        lea     0x8000,sp
        lea     0xFC0400,a0
        lea     0x10000,a1
        move.w  #(0x2000/4)-1,d0
1:      move.l  (a0)+,(a1)+
        dbf     d0,1b
        jmp     0x10000
